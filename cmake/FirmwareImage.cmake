# The firmware release that a build carries. Its image and its facts are
# settings, so a new release is built by changing these and nothing else:
#
#   cmake -DFLASHMERE_FIRMWARE_IMAGE=<file.syx> -DFLASHMERE_PRODUCT_NAME=<name>
#         -DFLASHMERE_FIRMWARE_VERSION=<version> -DFLASHMERE_FIRMWARE_SVN=<number> ...

get_filename_component(flashmere_release_image "${CMAKE_CURRENT_LIST_DIR}/../resources/kelvo-1.1.00-r1550.syx" ABSOLUTE)
set(FLASHMERE_FIRMWARE_IMAGE "${flashmere_release_image}" CACHE FILEPATH "Release image (.syx) embedded in the updater")
set(FLASHMERE_PRODUCT_NAME "Kelvo" CACHE STRING "Model name of the pedal the image is for")
set(FLASHMERE_FIRMWARE_VERSION "1.1.00" CACHE STRING "Version text of the image")
set(FLASHMERE_FIRMWARE_SVN "1550" CACHE STRING "SVN number (firmware revision) of the image")

# The number is compiled in as it is written, so only a plain decimal within
# the 32-bit range the pedal reports is taken: a leading zero would make C++
# read it as octal, and a larger one would wrap. -1 stands for "no number" in
# the updater, so an image with it could never be judged.
if(NOT FLASHMERE_FIRMWARE_SVN MATCHES "^-?(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$"
   OR FLASHMERE_FIRMWARE_SVN GREATER 2147483647 OR FLASHMERE_FIRMWARE_SVN LESS -2147483648
   OR FLASHMERE_FIRMWARE_SVN STREQUAL "-1" OR FLASHMERE_FIRMWARE_SVN STREQUAL "-0")
    message(FATAL_ERROR "FLASHMERE_FIRMWARE_SVN must be a decimal number from -2147483648 to 2147483647, "
                        "without leading zeros, and not -1; got \"${FLASHMERE_FIRMWARE_SVN}\"")
endif()
# The smallest number has no literal of type int.
if(FLASHMERE_FIRMWARE_SVN STREQUAL "-2147483648")
    set(FLASHMERE_FIRMWARE_SVN_LITERAL "(-2147483647 - 1)")
else()
    set(FLASHMERE_FIRMWARE_SVN_LITERAL "${FLASHMERE_FIRMWARE_SVN}")
endif()

if(NOT EXISTS "${FLASHMERE_FIRMWARE_IMAGE}")
    message(FATAL_ERROR "FLASHMERE_FIRMWARE_IMAGE: no such file: ${FLASHMERE_FIRMWARE_IMAGE}")
endif()

# flashmere_embed_firmware_image(<output.cpp> <embedder>): the rule that checks
# the release image and writes it out as <output.cpp>. It runs again whenever
# the image or the embedder changes; a broken image fails it, and the build.
function(flashmere_embed_firmware_image output embedder)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${embedder}" "${FLASHMERE_FIRMWARE_IMAGE}" "${output}"
        DEPENDS "${FLASHMERE_FIRMWARE_IMAGE}" "${embedder}"
        COMMENT "Checking and embedding the firmware image ${FLASHMERE_FIRMWARE_IMAGE}"
        VERBATIM)
endfunction()
