# The sanitizer builds, the one place for their flags. Everything, JUCE
# included, is compiled with them, so that a report can come from any code.
#
# FLASHMERE_SANITIZER (./test.sh --asan, --tsan):
#   address  AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)
#   thread   ThreadSanitizer (build/tsan)
# FLASHMERE_FUZZ (./fuzz.sh, in build/fuzz): the libFuzzer targets of
#   tests/fuzz, with coverage feedback for the fuzzer, under address, where
#   undefined behaviour crashes like any other finding. libFuzzer comes with
#   clang only.
set(FLASHMERE_SANITIZER "" CACHE STRING "Compile everything under a sanitizer: address, thread or none")
set_property(CACHE FLASHMERE_SANITIZER PROPERTY STRINGS "" address thread)
option(FLASHMERE_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(sanitizer "${FLASHMERE_SANITIZER}")
if(FLASHMERE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "FLASHMERE_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
    endif()
    if(NOT sanitizer STREQUAL "" AND NOT sanitizer STREQUAL "address")
        message(FATAL_ERROR "FLASHMERE_FUZZ runs under address, not \"${sanitizer}\"")
    endif()
    set(sanitizer address)
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-recover=all)
endif()

if(sanitizer STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -O1)
    add_link_options(-fsanitize=address,undefined)
    # JUCE loads libX11 itself and unloads it at shutdown, after which
    # LeakSanitizer no longer sees libX11's globals, which hold its caches
    # for the whole process. Linked, it stays loaded to the end.
    add_link_options("SHELL:-Wl,--push-state,--no-as-needed -lX11 -Wl,--pop-state")
elseif(sanitizer STREQUAL "thread")
    add_compile_options(-fsanitize=thread -O1)
    add_link_options(-fsanitize=thread)
elseif(NOT sanitizer STREQUAL "")
    message(FATAL_ERROR "FLASHMERE_SANITIZER: \"${sanitizer}\" is none of address, thread")
endif()
