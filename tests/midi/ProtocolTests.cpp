/*
 * Checks the packing that carries eight-bit data in seven-bit MIDI bytes, and the header test for
 * incoming messages. The helpers wrap the protocol functions so that the tests can compare plain
 * byte vectors. Fixed tables pin the layout on the wire, and round trips then show that unpacking
 * undoes packing.
 */
#include "MidiTestSupport.h"
#include "protocol/Packing.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

namespace
{

using midi_testing::Bytes;
using midi_testing::bytesOf;

Bytes unpacked(const Bytes& packed)
{
    return bytesOf(protocol::packing::unpack(packed.data(), static_cast<int>(packed.size())));
}

Bytes packed(const Bytes& raw)
{
    return bytesOf(protocol::packing::pack(raw.data(), static_cast<int>(raw.size())));
}

struct UnpackCase
{
    const char* what;
    Bytes packed;
    Bytes raw;
};

// A group opens with a byte of top bits: 0x40 belongs to the first byte after it, down to 0x01 for
// the seventh. In the full group 0x08 belongs to the fourth, so 0x69 becomes 0xE9.
TEST(Packing, UnpacksAsTheProtocolSays)
{
    const UnpackCase cases[] = {
        { "SVN 1550", { 0x00, 0x0E, 0x06, 0x00, 0x00 }, { 0x0E, 0x06, 0x00, 0x00 } },
        { "SVN 1678: top bit of the first byte", { 0x40, 0x0E, 0x06, 0x00, 0x00 }, { 0x8E, 0x06, 0x00, 0x00 } },
        { "full group", { 0x08, 0x00, 0x00, 0x01, 0x69, 0x48, 0x2D, 0x48 },
          { 0x00, 0x00, 0x01, 0xE9, 0x48, 0x2D, 0x48 } },
        { "second group", { 0x00, 1, 2, 3, 4, 5, 6, 7, 0x40, 8 }, { 1, 2, 3, 4, 5, 6, 7, 0x88 } },
        { "short last group, bits of no byte ignored", { 0x7F, 0x01, 0x02 }, { 0x81, 0x82 } },
        { "top-bits byte alone", { 0x7F }, {} },
        { "nothing", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ(unpacked(c.packed), c.raw) << c.what;
}

TEST(Packing, PacksSevenBytesToEightAndUnpacksBack)
{
    EXPECT_EQ(packed({ 0x00, 0x00, 0x01, 0xE9, 0x48, 0x2D, 0x48 }),
              (Bytes { 0x08, 0x00, 0x00, 0x01, 0x69, 0x48, 0x2D, 0x48 }));

    for (const int size : { 1, 6, 7, 8, 516 })
    {
        Bytes raw;
        for (int i = 0; i < size; ++i)
            raw.push_back(static_cast<juce::uint8>(i * 37 + 0x80));

        const auto wire = packed(raw);
        // One top-bits byte goes with each group begun, so the division rounds up: 8 bytes make
        // two groups and take 10, 516 take 590.
        EXPECT_EQ(static_cast<int>(wire.size()), size + (size + 6) / 7) << size;
        EXPECT_EQ(unpacked(wire), raw) << size;
    }
}

TEST(Packing, DataPayloadUnpacksTo516BytesDespiteSpareTopBits)
{
    Bytes raw(516, 0xA5);
    auto wire = packed(raw);
    ASSERT_EQ(wire.size(), 590u);

    // The last group holds five bytes; the image sets the two spare bits of its top-bits byte.
    wire[wire.size() - 6] |= 0x03;
    EXPECT_EQ(unpacked(wire), raw);
}

struct HeaderCase
{
    const char* what;
    Bytes dataBytes;
    bool matches;
};

// A prefix matches too, even an empty one, so true does not prove that the whole header is there.
// The function is given no command, so it cannot judge that byte.
TEST(Protocol, HeaderMatchesOnTheBytesPresent)
{
    const HeaderCase cases[] = {
        { "whole header", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x03 }, true },
        { "other model id", { 0x00, 0x20, 0x1F, 0x00, 0x22, 0x03 }, false },
        { "other maker", { 0x00, 0x20, 0x1E, 0x00, 0x21, 0x03 }, false },
        { "other device byte", { 0x00, 0x20, 0x1F, 0x01, 0x21, 0x03 }, false },
        { "start of the header only", { 0x00, 0x20 }, true },
        { "no bytes", {}, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ(protocol::matchesHeader(c.dataBytes.data(), static_cast<int>(c.dataBytes.size()), 0x21),
                  c.matches)
            << c.what;

    EXPECT_EQ(bytesOf(protocol::header(0x21, protocol::probeCommand)),
              (Bytes { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00 }));
}

} // namespace
