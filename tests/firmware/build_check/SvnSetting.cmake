# Configures the embedding project with each SVN setting: a plain decimal
# within the 32-bit range is taken and compiled in as written; anything else
# stops the configuration with one message that names the value.

set(taken 1550 0 7 2147483647 -2 -2147483648)
set(refused 01550 00 -01 2147483648 -2147483649 99999999999 1e3 +5 0x10 " 1550" 1550.0 -1 -0 "")

function(configure svn result_var output_var)
    set(dir "${WORK_DIR}/svn")
    file(REMOVE_RECURSE "${dir}")
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_DIR}" -B "${dir}" -G "${GENERATOR}"
            "-DFLASHMERE_SOURCE_DIR=${SOURCE_DIR}" "-DFLASHMERE_EMBEDDER=unused"
            "-DFLASHMERE_FIRMWARE_SVN=${svn}"
        RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${result_var} "${configured}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

foreach(svn IN LISTS taken)
    configure("${svn}" result output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "SVN setting \"${svn}\" was refused:\n${output}")
    endif()
endforeach()

foreach(svn IN LISTS refused)
    configure("${svn}" result output)
    if(result EQUAL 0)
        message(FATAL_ERROR "SVN setting \"${svn}\" was taken")
    endif()
    string(FIND "${output}" "FLASHMERE_FIRMWARE_SVN must be a decimal number" says)
    string(FIND "${output}" "got \"${svn}\"" names)
    if(says EQUAL -1 OR names EQUAL -1)
        message(FATAL_ERROR "SVN setting \"${svn}\" was refused without the message that names it:\n${output}")
    endif()
endforeach()
message("${CMAKE_CURRENT_LIST_FILE}: ${taken} taken; every other setting refused")
