/*
 * Hands out the release facts fixed at construction, and the image pointer and length that a
 * derived class sets afterwards.
 */
#include "FirmwareBaseClass.h"

FirmwareBaseClass::FirmwareBaseClass(juce::String name, juce::String versionText, std::int32_t svn)
    : productName(std::move(name)), version(std::move(versionText)), svnNumber(svn)
{
}

const juce::uint8* FirmwareBaseClass::getData() const
{
    return data;
}

juce::uint32 FirmwareBaseClass::getSize() const
{
    // The cast drops the high bits: a length of 2^32 + 5 would come out as 5.
    return static_cast<juce::uint32>(size);
}

juce::String FirmwareBaseClass::getProductName() const
{
    return productName;
}

juce::String FirmwareBaseClass::getVersion() const
{
    return version;
}

std::int32_t FirmwareBaseClass::getSvnNumber() const
{
    return svnNumber;
}
