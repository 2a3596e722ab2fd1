# Settings of the Windows x64 build (MinGW-w64, see mingw-w64-x86_64.cmake),
# before any target: every object and executable gets them.

# JUCE's GUI module has more sections than an object file allows by default.
add_compile_options(-Wa,-mbig-obj)
# One self-contained .exe each, importing system DLLs only.
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
# No link time in the PE header: two builds of one commit give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# libpng and libjpeg, cross-built by scripts/windows-libs.sh, for JUCE's image
# decoders (Debian's JUCE has no copies of its own); zlib is MinGW's.
set(FLASHMERE_WINDOWS_LIBS "" CACHE PATH "Prefix of the cross-built libpng and libjpeg (scripts/windows-libs.sh)")
if(NOT EXISTS "${FLASHMERE_WINDOWS_LIBS}/include/jpegint.h")
    message(FATAL_ERROR "FLASHMERE_WINDOWS_LIBS: no cross-built libpng and libjpeg in \"${FLASHMERE_WINDOWS_LIBS}\"; "
                        "make them with scripts/windows-libs.sh")
endif()
# The static zlib: the import library would make the .exe need zlib1.dll.
find_library(FLASHMERE_WINDOWS_ZLIB NAMES libz.a REQUIRED)
add_library(flashmere_windows_image_libraries INTERFACE)
target_include_directories(flashmere_windows_image_libraries SYSTEM INTERFACE "${FLASHMERE_WINDOWS_LIBS}/include")
target_link_libraries(flashmere_windows_image_libraries INTERFACE
    "${FLASHMERE_WINDOWS_LIBS}/lib/libpng16.a"
    "${FLASHMERE_WINDOWS_LIBS}/lib/libjpeg.a"
    "${FLASHMERE_WINDOWS_ZLIB}")
