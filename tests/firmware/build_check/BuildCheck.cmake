# Configures and builds the embedding project twice: with a broken image the
# build must stop, showing the embedder's line for it; with the release image
# it must succeed and produce the source.

function(build image result_var output_var)
    set(dir "${WORK_DIR}/build")
    file(REMOVE_RECURSE "${dir}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${dir}" -G "${GENERATOR}"
            "-DFLASHMERE_SOURCE_DIR=${SOURCE_DIR}" "-DFLASHMERE_EMBEDDER=${EMBEDDER}"
            "-DFLASHMERE_FIRMWARE_IMAGE=${image}"
        RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT configured EQUAL 0)
        message(FATAL_ERROR "configuring with ${image} failed:\n${output}")
    endif()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" --build "${dir}"
        RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # Shown, so that a sanitizer's report from the embedder fails the test.
    message("${output}")
    set(${result_var} "${built}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

set(broken "${WORK_DIR}/broken.syx")
file(WRITE "${broken}" "not a firmware image\n")

build("${broken}" result output)
if(result EQUAL 0)
    message(FATAL_ERROR "the build went through with a broken image:\n${output}")
endif()
string(FIND "${output}" "${broken}: offset 0: the image does not begin with F0\n" line)
if(line EQUAL -1)
    message(FATAL_ERROR "the build stopped without the line for the broken image:\n${output}")
endif()

build("${RELEASE_IMAGE}" result output)
if(NOT result EQUAL 0 OR NOT EXISTS "${WORK_DIR}/build/EmbeddedImage.cpp")
    message(FATAL_ERROR "the build failed with the release image:\n${output}")
endif()
