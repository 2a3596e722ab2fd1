/*
 * Builds the pedal's messages and takes them apart again, without any state between calls. On the
 * way out, message() joins header, sub-command and payload and has frame() wrap them. On the way
 * in, kindOf() checks the header through commandOf() and looks the command up in the same table
 * that message() uses, so both directions agree. payloadOf() then unpacks the rest and
 * positionOf() reads its first four bytes. packet() returns plain 8-bit bytes, which have to be
 * packed before they go into message().
 */
#include "Protocol.h"

#include <algorithm>

namespace protocol
{

namespace
{

// The command, and the sub-command of a firmware message, of each kind.
struct Layout
{
    Kind kind;
    juce::uint8 command;
    std::optional<juce::uint8> subCommand;
};

// Data and end share command 0x52 and differ only in the sub-command, so a match on the command
// alone does not settle the kind.
constexpr Layout layouts[] = {
    { Kind::probe, probeCommand, std::nullopt },
    { Kind::probeAck, probeAckCommand, std::nullopt },
    { Kind::svnQuery, svnQueryCommand, std::nullopt },
    { Kind::firmwareStart, 0x51, 0x01 },
    { Kind::firmwareData, 0x52, 0x00 },
    { Kind::firmwareEnd, 0x52, 0x01 },
};

constexpr int svnNumberSize = 4;

} // namespace

juce::Array<juce::uint8> frame(const juce::Array<juce::uint8>& dataBytes)
{
    juce::Array<juce::uint8> wire;
    wire.ensureStorageAllocated(dataBytes.size() + 2);
    wire.add(sysExStart);
    wire.addArray(dataBytes);
    wire.add(sysExEnd);
    return wire;
}

bool isFramed(const juce::uint8* wire, int size)
{
    // The size comes first: it guards both reads, and it keeps a single byte from counting as
    // start and end at once.
    return size >= 2 && wire[0] == sysExStart && wire[size - 1] == sysExEnd;
}

const juce::uint8* endOfMessage(const juce::uint8* from, const juce::uint8* end)
{
    const auto* f7 = std::find(from, end, sysExEnd);
    return f7 == end ? end : f7 + 1;
}

juce::Array<juce::uint8> header(juce::uint8 modelId, juce::uint8 command)
{
    return { manufacturer[0], manufacturer[1], manufacturer[2], deviceByte, modelId, command };
}

bool matchesHeader(const juce::uint8* dataBytes, int size, juce::uint8 modelId)
{
    const juce::uint8 expected[] = { manufacturer[0], manufacturer[1], manufacturer[2], deviceByte, modelId };
    // A shorter run is compared only as far as it goes, so zero bytes match too; commandOf()
    // therefore asks for the full header size first.
    const int n = std::min(size, static_cast<int>(std::size(expected)));
    return std::equal(dataBytes, dataBytes + n, expected);
}

std::optional<juce::uint8> commandOf(const juce::uint8* dataBytes, int size, juce::uint8 modelId)
{
    if (size < headerSize || ! matchesHeader(dataBytes, size, modelId))
        return std::nullopt;
    return dataBytes[commandByte];
}

std::optional<juce::uint8> modelIdOf(const juce::uint8* wire, int size)
{
    // F0 takes index 0 on the wire, so data byte 4 is at index 5 and at least six bytes are
    // needed.
    constexpr int onWire = 1 + modelIdByte;
    if (size <= onWire)
        return std::nullopt;
    return wire[onWire];
}

juce::Array<juce::uint8> message(juce::uint8 modelId, Kind kind, const juce::Array<juce::uint8>& payload)
{
    const auto* layout = std::find_if(std::begin(layouts), std::end(layouts),
                                      [kind](const Layout& l) { return l.kind == kind; });
    if (layout == std::end(layouts))
    {
        jassertfalse;  // Kind::other has no bytes of its own
        return {};
    }

    auto dataBytes = header(modelId, layout->command);
    if (layout->subCommand)
        dataBytes.add(*layout->subCommand);
    // Added as it is: the payload must already consist of data bytes below 0x80.
    dataBytes.addArray(payload);
    return frame(dataBytes);
}

Kind kindOf(const juce::uint8* dataBytes, int size, juce::uint8 modelId)
{
    const auto command = commandOf(dataBytes, size, modelId);
    if (! command)
        return Kind::other;

    for (const auto& layout : layouts)
    {
        if (layout.command != *command)
            continue;
        if (! layout.subCommand)
            return layout.kind;
        // A mismatch moves on to the next row: 52 01 fails the data row and matches the end row,
        // while 52 02, or 52 with nothing after it, ends as Kind::other.
        if (size > headerSize && dataBytes[headerSize] == *layout.subCommand)
            return layout.kind;
    }
    return Kind::other;
}

juce::Array<juce::uint8> packet(PacketPosition position, const juce::uint8* firmware, int size)
{
    // Only the low 16 bits of each number are kept: a count of 491 is 0x01EB and goes out as 01
    // EB.
    juce::Array<juce::uint8> bytes { static_cast<juce::uint8>(position.index >> 8),
                                     static_cast<juce::uint8>(position.index & 0xFF),
                                     static_cast<juce::uint8>(position.count >> 8),
                                     static_cast<juce::uint8>(position.count & 0xFF) };
    bytes.addArray(firmware, size);
    return bytes;
}

std::optional<PacketPosition> positionOf(const juce::Array<juce::uint8>& packet)
{
    if (packet.size() < 4)
        return std::nullopt;
    return PacketPosition { (packet[0] << 8) | packet[1], (packet[2] << 8) | packet[3] };
}

juce::Array<juce::uint8> payloadOf(const juce::uint8* dataBytes, int size)
{
    // Tested first, so that no pointer is made past the end of shorter data bytes.
    if (size <= firmwarePayloadStart)
        return {};
    return packing::unpack(dataBytes + firmwarePayloadStart, size - firmwarePayloadStart);
}

juce::Array<juce::uint8> svnPayload(std::int32_t number)
{
    // Shifted as unsigned, so negative numbers keep their bit pattern: -1 gives FF FF FF FF,
    // packed as 78 7F 7F 7F 7F, and 1550 (0x060E) gives 00 0E 06 00 00.
    const auto bits = static_cast<std::uint32_t>(number);
    const juce::uint8 leastFirst[svnNumberSize] = { static_cast<juce::uint8>(bits), static_cast<juce::uint8>(bits >> 8),
                                                    static_cast<juce::uint8>(bits >> 16),
                                                    static_cast<juce::uint8>(bits >> 24) };
    return packing::pack(leastFirst, svnNumberSize);
}

std::optional<std::int32_t> svnNumberFromReply(const juce::Array<juce::uint8>& reply)
{
    // Tested first, so that no pointer is made past the end of a shorter reply
    // (nor from the null data of an empty one).
    const int payloadSize = reply.size() - headerSize;
    if (payloadSize <= 0)
        return std::nullopt;

    const auto raw = packing::unpack(reply.begin() + headerSize, payloadSize);
    // Four raw bytes take five packed ones; a payload of four unpacks to three and is refused, and
    // bytes after the fourth raw one are ignored.
    if (raw.size() < svnNumberSize)
        return std::nullopt;

    // Each byte is widened to unsigned before its shift, so a fourth byte of 0x80 or more does not
    // overflow a signed int.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[0])
                                     | static_cast<std::uint32_t>(raw[1]) << 8
                                     | static_cast<std::uint32_t>(raw[2]) << 16
                                     | static_cast<std::uint32_t>(raw[3]) << 24);
}

bool isBootMode(const juce::String& portName)
{
    return portName.containsIgnoreCase("boot");
}

bool isPedalName(const juce::String& portName)
{
    return portName.containsIgnoreCase("Kelvo");
}

} // namespace protocol
