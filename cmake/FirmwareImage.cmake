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

if(NOT FLASHMERE_FIRMWARE_SVN MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "FLASHMERE_FIRMWARE_SVN must be a whole number, not \"${FLASHMERE_FIRMWARE_SVN}\"")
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
