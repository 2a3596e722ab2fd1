/*
 * Carries 8-bit bytes through 7-bit SysEx data in groups of seven; pack() and unpack() both walk
 * the top-bits byte from bit 6 down and must keep the same order.
 */
#include "Packing.h"

namespace protocol::packing
{

namespace
{
constexpr juce::uint8 firstByteMask = 0x40;
} // namespace

juce::Array<juce::uint8> pack(const juce::uint8* raw, int size)
{
    juce::Array<juce::uint8> out;
    out.ensureStorageAllocated(packedSize(size));

    for (int group = 0; group < size; group += groupSize)
    {
        const int n = juce::jmin(groupSize, size - group);
        // Raw 80 01 FF sets 40 and 10, so the group goes out as 50 00 01 7F.
        juce::uint8 topBits = 0;
        for (int k = 0; k < n; ++k)
            if ((raw[group + k] & 0x80) != 0)
                topBits |= static_cast<juce::uint8>(firstByteMask >> k);

        out.add(topBits);
        for (int k = 0; k < n; ++k)
            out.add(static_cast<juce::uint8>(raw[group + k] & 0x7F));
    }
    return out;
}

juce::Array<juce::uint8> unpack(const juce::uint8* packed, int size)
{
    juce::Array<juce::uint8> out;
    int pos = 0;

    while (pos < size)
    {
        const juce::uint8 topBits = packed[pos++];
        // The mask shifts to zero after the seventh byte, which ends a full group.
        for (juce::uint8 mask = firstByteMask; mask != 0 && pos < size; mask >>= 1)
        {
            const juce::uint8 b = packed[pos++];
            out.add((topBits & mask) != 0 ? static_cast<juce::uint8>(b | 0x80) : b);
        }
    }
    return out;
}

} // namespace protocol::packing
