# JUCE's modules are compiled once, into two static libraries, and linked
# PRIVATE so that their sources are not compiled again by every target that
# uses them. Users get only the include paths and the definitions that the
# headers need. flashmere_juce holds what the engine and the pedal programs
# need; flashmere_juce_gui adds drawing and windows on top of it.

# The same for both libraries, so that both compile JUCE alike.
set(flashmere_juce_definitions
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1
    # Assertions go through juce::Logger, where the tests catch them.
    JUCE_LOG_ASSERTIONS=1
    # The tests' message pump needs MessageManager::runDispatchLoopUntil
    # compiled in; it changes no class layout, and only tests declare it.
    JUCE_MODAL_LOOPS_PERMITTED=1)

add_library(flashmere_juce STATIC)
target_link_libraries(flashmere_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_recommended_config_flags)
target_compile_definitions(flashmere_juce PRIVATE ${flashmere_juce_definitions})

# Everything the module headers need (including the modules' own definitions),
# but not the modal-loop switch: the applications never run a modal loop.
target_compile_definitions(flashmere_juce INTERFACE
    "$<FILTER:$<TARGET_PROPERTY:flashmere_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_MODAL_LOOPS_PERMITTED>")
target_include_directories(flashmere_juce SYSTEM INTERFACE
    "$<TARGET_PROPERTY:flashmere_juce,INCLUDE_DIRECTORIES>")

# The window's modules, from their own sources and libraries only: JUCE's
# module targets would bring the modules they build on, compiled a second time.
add_library(flashmere_juce_gui STATIC)
foreach(module IN ITEMS juce_graphics juce_gui_basics)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
    list(FILTER libraries EXCLUDE REGEX "^(juce::)?juce_")
    target_sources(flashmere_juce_gui PRIVATE ${sources})
    target_link_libraries(flashmere_juce_gui PRIVATE ${libraries})
    target_compile_definitions(flashmere_juce_gui PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries(flashmere_juce_gui
    PUBLIC flashmere_juce
    PRIVATE juce::juce_recommended_config_flags)
target_compile_definitions(flashmere_juce_gui PRIVATE ${flashmere_juce_definitions})

# Debian's JUCE decodes images with the system's libpng and libjpeg; for
# Windows, with cross-built ones (cmake/windows/Windows.cmake).
if(WIN32)
    target_link_libraries(flashmere_juce_gui PRIVATE flashmere_windows_image_libraries)
else()
    target_link_libraries(flashmere_juce_gui PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
