// The wire format, each encoding against its reader and against the worked
// examples: the pedal's messages byte by byte, and the committed release image.

#include "protocol/Packing.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{

using Bytes = std::vector<juce::uint8>;

Bytes bytesOf(const juce::Array<juce::uint8>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

juce::Array<juce::uint8> arrayOf(const Bytes& bytes)
{
    return { bytes.data(), static_cast<int>(bytes.size()) };
}

// The model id that the tests build and expect: the fifth data byte of a header, right after the
// maker's bytes and the device byte.
constexpr juce::uint8 kelvo = 0x21;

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

// A group is one byte of top bits followed by up to seven bytes of seven bits. Bit 6 belongs to
// the first of them and bit 0 to the seventh: 0x40 turns 0x0E into 0x8E, and 0x08 sets the top bit
// of the fourth byte, 0x69 to 0xE9. In a short group the bits without a byte are ignored, so 0x7F
// before two bytes sets just those two.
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

    // The sizes lie on both sides of a full group of seven, and 516 is a whole packet.
    for (const int size : { 1, 6, 7, 8, 516 })
    {
        Bytes raw;
        // The product wraps at 256, which mixes bytes with and without the top bit; the first is
        // 0x80.
        for (int i = 0; i < size; ++i)
            raw.push_back(static_cast<juce::uint8>(i * 37 + 0x80));

        const auto wire = packed(raw);
        // One extra byte for each group begun, rounded up: 7 bytes become 8, 8 become 10, and 516
        // become 516 + 74 = 590.
        EXPECT_EQ(static_cast<int>(wire.size()), size + (size + 6) / 7) << size;
        EXPECT_EQ(unpacked(wire), raw) << size;
    }
}

// 516 bytes are 73 full groups and five bytes over. The last group therefore starts at 73 * 8 =
// 584, which is six from the end. As every raw byte has its top bit set, its top-bits byte is
// 0x7C, and the spare bits make it 0x7F.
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

// A match means only that no byte present contradicts the header, so two bytes or none match as
// well. A caller that needs a whole header must check the length itself. The sixth byte, the
// command, is not compared. The data bytes are passed without the F0.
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
        EXPECT_EQ(protocol::matchesHeader(c.dataBytes.data(), static_cast<int>(c.dataBytes.size()), kelvo),
                  c.matches)
            << c.what;

    // The header comes with its command byte but without F0 and F7, which frame adds.
    EXPECT_EQ(bytesOf(protocol::header(kelvo, protocol::probeCommand)),
              (Bytes { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00 }));
}

struct FramingCase
{
    const char* what;
    Bytes wire;
    bool framed;
    // Offset just behind the first F7, or the size of the whole run if it has none.
    size_t firstMessageEnds;
};

// isFramed looks for F0 at the start and F7 at the end, so two messages in a row count as framed
// too; splitting them is the work of endOfMessage. That one goes by F7 alone and needs no F0: for
// 0x01, 0xF7 it gives 2.
TEST(Framing, FramesDataBytesAndFindsWhereEachMessageEnds)
{
    EXPECT_EQ(bytesOf(protocol::frame(arrayOf({ 0x01, 0x02 }))), (Bytes { 0xF0, 0x01, 0x02, 0xF7 }));
    EXPECT_EQ(bytesOf(protocol::frame({})), (Bytes { 0xF0, 0xF7 }));

    const FramingCase cases[] = {
        { "one message", { 0xF0, 0x01, 0xF7 }, true, 3 },
        { "no data bytes", { 0xF0, 0xF7 }, true, 2 },
        { "two messages: the first ends at its F7", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7 }, true, 3 },
        { "no F7: the run is one unended message", { 0xF0, 0x01, 0x02 }, false, 3 },
        { "no F0", { 0x01, 0xF7 }, false, 2 },
        { "F0 alone", { 0xF0 }, false, 1 },
        { "nothing", {}, false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto* begin = c.wire.data();
        const auto size = static_cast<int>(c.wire.size());
        EXPECT_EQ(protocol::isFramed(begin, size), c.framed) << c.what;
        EXPECT_EQ(static_cast<size_t>(protocol::endOfMessage(begin, begin + size) - begin), c.firstMessageEnds) << c.what;
    }

    EXPECT_TRUE(protocol::isDataByte(0x7F));
    EXPECT_FALSE(protocol::isDataByte(0x80));
}

struct MessageCase
{
    protocol::Kind kind;
    Bytes payload;
    Bytes wire;
};

// The start has a command of its own, 0x51, while data and end share 0x52 and differ in the
// sub-command, 0x00 or 0x01. A payload is passed already packed and goes on the wire as it is.
TEST(Protocol, BuildsEachMessageAsOnTheWireAndReadsItsKindBack)
{
    const MessageCase cases[] = {
        { protocol::Kind::probe, {}, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00, 0xF7 } },
        { protocol::Kind::probeAck, {}, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x01, 0xF7 } },
        { protocol::Kind::probeAck, { 0x05, 0x11 }, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x01, 0x05, 0x11, 0xF7 } },
        { protocol::Kind::svnQuery, {}, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x03, 0xF7 } },
        { protocol::Kind::firmwareStart, {}, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x51, 0x01, 0xF7 } },
        { protocol::Kind::firmwareData, { 0x08, 0x00, 0x00, 0x01, 0x69 },
          { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x52, 0x00, 0x08, 0x00, 0x00, 0x01, 0x69, 0xF7 } },
        { protocol::Kind::firmwareEnd, {}, { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x52, 0x01, 0xF7 } },
    };

    for (const auto& c : cases)
    {
        const auto what = "kind " + std::to_string(static_cast<int>(c.kind));
        const auto wire = protocol::message(kelvo, c.kind, arrayOf(c.payload));
        EXPECT_EQ(bytesOf(wire), c.wire) << what;

        // kindOf and commandOf take the data bytes alone, so the F0 and F7 are left off at both
        // ends.
        const auto* data = wire.getRawDataPointer() + 1;
        const int size = wire.size() - 2;
        EXPECT_EQ(protocol::kindOf(data, size, kelvo), c.kind) << what;
        EXPECT_EQ(protocol::kindOf(data, size, kelvo + 1), protocol::Kind::other) << what << ", other model id";
        // commandByte counts from the first data byte; the added 1 steps over the F0 in the wire
        // bytes.
        EXPECT_EQ(protocol::commandOf(data, size, kelvo), c.wire[1 + protocol::commandByte]) << what;
        // Unlike the calls above, modelIdOf takes the message with its F0.
        EXPECT_EQ(protocol::modelIdOf(wire.getRawDataPointer(), wire.size()), kelvo) << what;
    }
}

struct KindCase
{
    const char* what;
    Bytes dataBytes;
    protocol::Kind kind;
};

// A firmware command counts only together with its own sub-command: 0x51 with 0x00, or 0x52 with
// nothing after it, is other. Bytes that follow a probe do not change its kind. An SVN reply has
// no kind here; svnNumberFromReply reads it.
TEST(Protocol, TellsApartOnlyTheCommandsAndSubCommandsItKnows)
{
    const KindCase cases[] = {
        { "status command", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x02 }, protocol::Kind::other },
        { "SVN reply", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 }, protocol::Kind::other },
        { "firmware command without its sub-command", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x52 }, protocol::Kind::other },
        { "firmware start with the data sub-command", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x51, 0x00 }, protocol::Kind::other },
        { "unknown sub-command", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x52, 0x02 }, protocol::Kind::other },
        { "other maker", { 0x00, 0x20, 0x1E, 0x00, 0x21, 0x00 }, protocol::Kind::other },
        { "no command byte", { 0x00, 0x20, 0x1F, 0x00, 0x21 }, protocol::Kind::other },
        { "probe with further bytes", { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00, 0x7F }, protocol::Kind::probe },
    };
    for (const auto& c : cases)
        EXPECT_EQ(protocol::kindOf(c.dataBytes.data(), static_cast<int>(c.dataBytes.size()), kelvo), c.kind) << c.what;

    // These five bytes match the header, yet there is no command to return, so the result is empty
    // rather than 0, which would be the probe command.
    const Bytes noCommand { 0x00, 0x20, 0x1F, 0x00, 0x21 };
    EXPECT_FALSE(protocol::commandOf(noCommand.data(), static_cast<int>(noCommand.size()), kelvo).has_value());
    // The model id is at offset 5 of a framed message, and these bytes end at offset 4.
    const Bytes tooShortForAModelId { 0xF0, 0x00, 0x20, 0x1F, 0x00 };
    EXPECT_FALSE(protocol::modelIdOf(tooShortForAModelId.data(), static_cast<int>(tooShortForAModelId.size())));
}

struct PositionCase
{
    protocol::PacketPosition position;
    Bytes encoded;
};

// The position takes four bytes, two for the index and two for the count, so neither can exceed
// 0xFFFF; 489 is 0x01E9.
TEST(Packet, CarriesIndexAndCountBigEndianBeforeTheFirmware)
{
    EXPECT_EQ(protocol::packetSize, 516);
    // 516 bytes pack to 590; F0, five header bytes, command, sub-command and F7 add nine.
    EXPECT_EQ(protocol::dataMessageSize, 599);

    const PositionCase cases[] = {
        { { 0, 489 }, { 0x00, 0x00, 0x01, 0xE9 } },
        { { 488, 489 }, { 0x01, 0xE8, 0x01, 0xE9 } },
        { { 0xFFFF, 0xFFFF }, { 0xFF, 0xFF, 0xFF, 0xFF } },
    };
    const juce::uint8 firmware[] = { 0xAB, 0x00, 0xFF };

    for (const auto& c : cases)
    {
        const auto what = std::to_string(c.position.index) + " of " + std::to_string(c.position.count);
        // Three firmware bytes give a packet of seven: a short packet is not padded to packetSize.
        const auto packet = protocol::packet(c.position, firmware, 3);
        auto expected = c.encoded;
        expected.insert(expected.end(), std::begin(firmware), std::end(firmware));
        EXPECT_EQ(bytesOf(packet), expected) << what;
        EXPECT_EQ(protocol::positionOf(packet), c.position) << what;

        // Through a data message and back.
        const auto wire = protocol::message(kelvo, protocol::Kind::firmwareData,
                                            protocol::packing::pack(packet.getRawDataPointer(), packet.size()));
        // payloadOf unpacks by itself, although message needs its payload packed beforehand.
        // Unpacking its result again would spoil the bytes.
        EXPECT_EQ(bytesOf(protocol::payloadOf(wire.getRawDataPointer() + 1, wire.size() - 2)), expected) << what;
    }

    EXPECT_FALSE(protocol::positionOf(arrayOf({ 0x00, 0x00, 0x01 })).has_value());
    const Bytes bare { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x51, 0x01 };
    EXPECT_TRUE(protocol::payloadOf(bare.data(), static_cast<int>(bare.size())).isEmpty());
}

struct SvnCase
{
    const char* what;
    std::int32_t number;
    Bytes payload;
};

// The number is four bytes, lowest first, packed as one short group of five. 1678 is 0x068E, so
// 0x8E goes out as 0x0E with bit 6 of the top-bits byte set, 0x40. For the smallest number only
// the fourth byte, 0x80, has its top bit set, which gives 0x08.
TEST(Svn, NumberIsPackedLeastSignificantFirstAndReadBack)
{
    const SvnCase cases[] = {
        { "1550", 1550, { 0x00, 0x0E, 0x06, 0x00, 0x00 } },
        { "1678: top bit of the first byte", 1678, { 0x40, 0x0E, 0x06, 0x00, 0x00 } },
        { "none: every bit set", protocol::noSvnNumber, { 0x78, 0x7F, 0x7F, 0x7F, 0x7F } },
        { "largest", std::numeric_limits<std::int32_t>::max(), { 0x70, 0x7F, 0x7F, 0x7F, 0x7F } },
        { "smallest", std::numeric_limits<std::int32_t>::min(), { 0x08, 0x00, 0x00, 0x00, 0x00 } },
    };

    for (const auto& c : cases)
    {
        const auto payload = protocol::svnPayload(c.number);
        EXPECT_EQ(bytesOf(payload), c.payload) << c.what;

        auto reply = protocol::header(kelvo, protocol::svnReplyCommand);
        reply.addArray(payload);
        EXPECT_EQ(protocol::svnNumberFromReply(reply), c.number) << c.what;

        // Bytes after the number do not change it.
        reply.addArray(arrayOf({ 0x00, 0x7F }));
        EXPECT_EQ(protocol::svnNumberFromReply(reply), c.number) << c.what << ", with more";
    }
    // A reply can carry -1 as its number, and it reads back as a value; a reply that is too short
    // gives an empty result instead.
    EXPECT_EQ(protocol::noSvnNumber, -1);
}

TEST(Svn, AReplyTooShortForTheWholeNumberCarriesNone)
{
    const auto header = bytesOf(protocol::header(kelvo, protocol::svnReplyCommand));
    // Four payload bytes unpack to only three of the number's four, so even the longest of these
    // gives no number.
    for (const auto& payload : { Bytes {}, Bytes { 0x00 }, Bytes { 0x00, 0x0E, 0x06, 0x00 } })
    {
        auto reply = header;
        reply.insert(reply.end(), payload.begin(), payload.end());
        EXPECT_FALSE(protocol::svnNumberFromReply(arrayOf(reply)).has_value()) << payload.size() << " payload bytes";
    }
    EXPECT_FALSE(protocol::svnNumberFromReply({}).has_value());
}

// The committed image, read and built again with the protocol alone.
TEST(ReleaseImageFormat, ReadsAsStartDataMessagesInOrderAndEndAndIsBuiltAgain)
{
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(FLASHMERE_TEST_RELEASE_IMAGE).loadFileAsData(file));
    const auto* begin = static_cast<const juce::uint8*>(file.getData());
    const auto* end = begin + file.getSize();

    const auto modelId = protocol::modelIdOf(begin, static_cast<int>(file.getSize()));
    // Must hold before the id is dereferenced below, as modelIdOf may return nothing.
    ASSERT_EQ(modelId, kelvo);

    std::vector<juce::Array<juce::uint8>> messages;
    // Each message starts where the one before ended, so no byte is skipped. Bytes without an F7
    // would come out as one last message, which the framing check in kindOf turns into other.
    for (const auto* at = begin; at != end;)
    {
        const auto* next = protocol::endOfMessage(at, end);
        messages.emplace_back(at, static_cast<int>(next - at));
        at = next;
    }
    // One start, 489 data messages and one end.
    ASSERT_EQ(messages.size(), 491u);

    const auto kindOf = [&](const juce::Array<juce::uint8>& m) {
        return protocol::isFramed(m.getRawDataPointer(), m.size())
                   ? protocol::kindOf(m.getRawDataPointer() + 1, m.size() - 2, *modelId)
                   : protocol::Kind::other;
    };
    EXPECT_EQ(kindOf(messages.front()), protocol::Kind::firmwareStart);
    EXPECT_EQ(kindOf(messages.back()), protocol::Kind::firmwareEnd);
    EXPECT_EQ(messages.front(), protocol::message(*modelId, protocol::Kind::firmwareStart));
    EXPECT_EQ(messages.back(), protocol::message(*modelId, protocol::Kind::firmwareEnd));

    for (int k = 0; k < 489; ++k)
    {
        // The start message is at 0, so data message k is at k + 1.
        const auto& m = messages[static_cast<size_t>(k + 1)];
        ASSERT_EQ(kindOf(m), protocol::Kind::firmwareData) << "data message " << k;
        ASSERT_EQ(m.size(), protocol::dataMessageSize) << "data message " << k;

        const auto packet = protocol::payloadOf(m.getRawDataPointer() + 1, m.size() - 2);
        ASSERT_EQ(packet.size(), protocol::packetSize) << "data message " << k;
        EXPECT_EQ(protocol::positionOf(packet), (protocol::PacketPosition { k, 489 })) << "data message " << k;

        // Built again it differs only in the two bits of the last top-bits
        // byte that belong to no byte, which the release image sets.
        auto rebuilt = protocol::message(*modelId, protocol::Kind::firmwareData,
                                         protocol::packing::pack(packet.getRawDataPointer(), packet.size()));
        // Counted back from the end: the F7, the five bytes of the last group, then its top-bits
        // byte, at 599 - 7 = 592.
        rebuilt.getReference(rebuilt.size() - 7) |= 0x03;
        EXPECT_EQ(rebuilt, m) << "data message " << k;
    }
}

} // namespace
