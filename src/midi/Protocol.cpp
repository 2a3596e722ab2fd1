/*
 * Builds and matches the header bytes that follow F0, and tells boot mode from a port's name.
 */
#include "Protocol.h"

#include <algorithm>

namespace midi::protocol
{

juce::Array<juce::uint8> header(juce::uint8 modelId, juce::uint8 command)
{
    return { manufacturer[0], manufacturer[1], manufacturer[2], deviceByte, modelId, command };
}

bool matchesHeader(const juce::uint8* dataBytes, int size, juce::uint8 modelId)
{
    const juce::uint8 expected[] = { manufacturer[0], manufacturer[1], manufacturer[2], deviceByte, modelId };
    // A shorter run is compared only as far as it goes: size 3 checks just the maker, size 0
    // matches.
    const int n = std::min(size, static_cast<int>(std::size(expected)));
    return std::equal(dataBytes, dataBytes + n, expected);
}

bool isBootMode(const juce::String& portName)
{
    return portName.containsIgnoreCase("boot");
}

} // namespace midi::protocol
