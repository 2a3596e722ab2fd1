#pragma once

#include <juce_core/juce_core.h>

namespace protocol
{

// 7-bit packing of 8-bit data inside SysEx data bytes: each group of up to
// seven bytes is sent as a top-bits byte (bit 6 = bit 7 of the first byte,
// down to bit 0 for the seventh) followed by the bytes with bit 7 cleared.
namespace packing
{
constexpr int groupSize = 7;

// Packed bytes for this many raw bytes: one top-bits byte a group.
constexpr int packedSize(int rawSize)
{
    return rawSize + (rawSize + groupSize - 1) / groupSize;
}

juce::Array<juce::uint8> pack(const juce::uint8* raw, int size);

// Tolerant of any input: a short last group yields fewer bytes, a trailing
// top-bits byte yields nothing, and bits that belong to no byte are ignored.
juce::Array<juce::uint8> unpack(const juce::uint8* packed, int size);
} // namespace packing

} // namespace protocol
