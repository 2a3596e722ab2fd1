# Release binaries that are the same bytes wherever the tree was built: the
# source and build folders do not reach them (__FILE__, debug paths). The
# time that JUCE's __DATE__ and __TIME__ give comes from SOURCE_DATE_EPOCH,
# which the compiler reads from the environment (./package.sh sets it).
add_compile_options(
    "$<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
