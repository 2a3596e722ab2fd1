# Release binaries hardened as Debian builds its own packages: the flags that
# dpkg-buildflags gives with every hardening feature on (fortified functions,
# stack protector, relocations read-only and bound at start), without its
# debugging and optimisation flags, which stay the build type's, and without
# its reproducibility flags, which cmake/Reproducible.cmake sets for this tree.
# Where there is no dpkg-buildflags (the Windows build) nothing changes.
if(NOT WIN32)
    find_program(FLASHMERE_DPKG_BUILDFLAGS dpkg-buildflags)
endif()
if(FLASHMERE_DPKG_BUILDFLAGS)
    # hardening_flags(<var> <kind>...): the flags of those kinds, as a list.
    function(hardening_flags var)
        set(all "")
        foreach(kind IN LISTS ARGN)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                        ${FLASHMERE_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
            list(APPEND all ${flags})
        endforeach()
        set(${var} ${all} PARENT_SCOPE)
    endfunction()
    hardening_flags(c_flags CPPFLAGS CFLAGS)
    hardening_flags(cxx_flags CPPFLAGS CXXFLAGS)
    hardening_flags(link_flags LDFLAGS)
    foreach(flag IN LISTS c_flags)
        add_compile_options("$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:C>>:${flag}>")
    endforeach()
    foreach(flag IN LISTS cxx_flags)
        add_compile_options("$<$<AND:$<CONFIG:Release>,$<COMPILE_LANGUAGE:CXX>>:${flag}>")
    endforeach()
    foreach(flag IN LISTS link_flags)
        add_link_options("$<$<CONFIG:Release>:${flag}>")
    endforeach()
endif()
