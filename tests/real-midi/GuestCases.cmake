# flashmere_add_guest_cases(<prefix> [GUEST <name>] CASES_SCRIPT <script> CASES <case>...
#     ENVIRONMENT <var=value>... LABELS <label>... [PROPERTIES <property> <value>...]):
# one guest boot runs every case of <script> (test <prefix>.guest, or
# <prefix>.guest-<name> where a suite's cases are shared among several boots,
# with the given PROPERTIES besides), and each case's test <prefix>.<case>
# then reports what that case did there. suite.sh runs at most three guests at
# a time; they start before other tests, as they take longest.
function(flashmere_add_guest_cases prefix)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "GUEST;CASES_SCRIPT" "CASES;ENVIRONMENT;LABELS;PROPERTIES")
    set(suite ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/suite.sh)
    set(guest ${prefix}.guest)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/cases)
    if(arg_GUEST)
        string(APPEND guest -${arg_GUEST})
        string(APPEND out -${arg_GUEST})
    endif()
    add_test(NAME ${guest}
        COMMAND bash ${suite} run ${out} ${arg_CASES_SCRIPT} ${arg_CASES})
    set_tests_properties(${guest} PROPERTIES
        ENVIRONMENT "${arg_ENVIRONMENT};ARTEFACTS=${out}/screenshots"
        FIXTURES_SETUP ${guest}
        LABELS "${arg_LABELS}"
        COST 1000
        TIMEOUT 1800
        ${arg_PROPERTIES})

    foreach(case IN LISTS arg_CASES)
        add_test(NAME ${prefix}.${case} COMMAND bash ${suite} report ${out} ${case})
        set_tests_properties(${prefix}.${case} PROPERTIES
            FIXTURES_REQUIRED ${guest}
            LABELS "${arg_LABELS}"
            FAIL_REGULAR_EXPRESSION "${FLASHMERE_TEST_FAILURE_PATTERN}"
            TIMEOUT 60)
    endforeach()
endfunction()
