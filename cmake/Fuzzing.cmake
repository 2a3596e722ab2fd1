# FLASHMERE_FUZZ: builds the libFuzzer targets of tests/fuzz (./fuzz.sh does it
# in build/fuzz). Everything, JUCE included, is compiled for them: with
# coverage feedback for the fuzzer, and with AddressSanitizer and
# UndefinedBehaviorSanitizer, where undefined behaviour crashes like any
# other finding. libFuzzer comes with clang only.
option(FLASHMERE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(FLASHMERE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "FLASHMERE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
endif()
