/*
 * Ties the embedded image to its release facts.
 */
#include "FirmwareClass.h"

#include "EmbeddedImage.h"

// The release's facts are build settings (cmake/FirmwareImage.cmake).
FirmwareClass::FirmwareClass()
    : FirmwareBaseClass(juce::String::fromUTF8(FLASHMERE_PRODUCT_NAME),
                        juce::String::fromUTF8(FLASHMERE_FIRMWARE_VERSION),
                        FLASHMERE_FIRMWARE_SVN)
{
    // Set in the body, since an initialiser list cannot name inherited members.
    data = firmware::imageData;
    size = firmware::imageSize;
}
