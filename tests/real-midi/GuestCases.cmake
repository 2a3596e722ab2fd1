# flashmere_add_guest_cases(<prefix> CASES_SCRIPT <script> CASES <case>...
#     ENVIRONMENT <var=value>... LABELS <label>... [PROPERTIES <property> <value>...]):
# one guest boot runs every case of <script> (test <prefix>.guest, with the
# given PROPERTIES besides), and each case's test <prefix>.<case> then reports
# what that case did there. One guest at a time: the machine has room for one.
function(flashmere_add_guest_cases prefix)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "CASES_SCRIPT" "CASES;ENVIRONMENT;LABELS;PROPERTIES")
    set(suite ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/suite.sh)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/cases)
    add_test(NAME ${prefix}.guest
        COMMAND bash ${suite} run ${out} ${arg_CASES_SCRIPT} ${arg_CASES})
    set_tests_properties(${prefix}.guest PROPERTIES
        ENVIRONMENT "${arg_ENVIRONMENT};ARTEFACTS=${out}/screenshots"
        FIXTURES_SETUP ${prefix}.guest
        RESOURCE_LOCK real_midi_guest
        LABELS "${arg_LABELS}"
        TIMEOUT 1800
        ${arg_PROPERTIES})

    foreach(case IN LISTS arg_CASES)
        add_test(NAME ${prefix}.${case} COMMAND bash ${suite} report ${out} ${case})
        set_tests_properties(${prefix}.${case} PROPERTIES
            FIXTURES_REQUIRED ${prefix}.guest
            RESOURCE_LOCK real_midi_guest
            LABELS "${arg_LABELS}"
            FAIL_REGULAR_EXPRESSION "${FLASHMERE_TEST_FAILURE_PATTERN}"
            TIMEOUT 60)
    endforeach()
endfunction()
