#include "ImageCheck.h"

#include "ImageFormat.h"
#include "midi/Packing.h"
#include "midi/Protocol.h"

#include <cstdio>

namespace image
{

namespace
{

using midi::protocol::sysExEnd;
using midi::protocol::sysExStart;

// One SysEx message of the image, from its F0 to its F7 inclusive.
struct Message
{
    std::size_t offset;
    std::size_t length;

    std::size_t dataSize() const { return length - 2; }
    // Offset in the image of the message's data byte k.
    std::size_t dataOffset(std::size_t k) const { return offset + 1 + k; }
};

std::string hex(std::uint8_t byte)
{
    char text[3];
    std::snprintf(text, sizeof(text), "%02X", byte);
    return text;
}

// Splits the image into messages, or reports where it is no plain run of
// complete SysEx messages.
std::optional<Fault> split(const std::vector<std::uint8_t>& bytes, std::vector<Message>& messages)
{
    if (bytes.empty())
        return Fault { 0, "the image is empty" };

    std::size_t pos = 0;
    while (pos < bytes.size())
    {
        if (bytes[pos] != sysExStart)
            return Fault { pos, pos == 0 ? "the image does not begin with F0"
                                         : "no F0 right after the previous message's F7 "
                                           "(F7 inside a message, or bytes between messages)" };

        std::size_t end = pos + 1;
        while (end < bytes.size() && bytes[end] < 0x80)
            ++end;

        if (end == bytes.size())
            return Fault { pos, "message not ended by F7 (the image ends inside it)" };
        if (bytes[end] != sysExEnd)
            return Fault { end, "byte " + hex(bytes[end]) + " inside a message (only bytes below 80 may stand between F0 and F7)" };

        messages.push_back({ pos, end + 1 - pos });
        pos = end + 1;
    }
    return std::nullopt;
}

bool hasCommand(const std::uint8_t* data, const juce::uint8 (&command)[2])
{
    return data[midi::protocol::commandByte] == command[0] && data[midi::protocol::commandByte + 1] == command[1];
}

// The header 00 20 1F 00 mm, with the model id of the image's first message.
std::optional<Fault> checkHeader(const std::vector<std::uint8_t>& bytes, const Message& message, std::uint8_t modelId)
{
    if (message.dataSize() < static_cast<std::size_t>(format::dataPayloadStart))
        return Fault { message.offset, "message too short for a firmware message (header, command and sub-command)" };

    const std::uint8_t expected[] = { midi::protocol::manufacturer[0], midi::protocol::manufacturer[1],
                                      midi::protocol::manufacturer[2], midi::protocol::deviceByte };
    for (std::size_t k = 0; k < std::size(expected); ++k)
        if (bytes[message.dataOffset(k)] != expected[k])
            return Fault { message.dataOffset(k), "header byte " + hex(bytes[message.dataOffset(k)]) + " where the header 00 20 1F 00 has " + hex(expected[k]) };

    const auto modelIdOffset = message.dataOffset(midi::protocol::modelIdByte);
    if (bytes[modelIdOffset] != modelId)
        return Fault { modelIdOffset, "model id " + hex(bytes[modelIdOffset]) + " differs from " + hex(modelId) + " in the first message" };

    return std::nullopt;
}

std::optional<Fault> checkDataMessage(const std::vector<std::uint8_t>& bytes, const Message& message,
                                      int expectedIndex, std::optional<int>& count)
{
    const auto* data = bytes.data() + message.dataOffset(0);
    if (! hasCommand(data, format::dataCommand))
        return Fault { message.offset, "message between the start and the end is not a firmware data message (52 00 after the header)" };

    const auto packet = midi::packing::unpack(data + format::dataPayloadStart,
                                              static_cast<int>(message.dataSize()) - format::dataPayloadStart);
    if (packet.size() != format::unpackedPacketSize)
        return Fault { message.offset, "data message unpacks to " + std::to_string(packet.size()) + " bytes, not "
                                           + std::to_string(format::unpackedPacketSize) };

    const int index = (packet[0] << 8) | packet[1];
    const int packetCount = (packet[2] << 8) | packet[3];
    if (index != expectedIndex)
        return Fault { message.offset, "packet index " + std::to_string(index) + " out of order (expected "
                                           + std::to_string(expectedIndex) + ")" };

    if (! count.has_value())
        count = packetCount;
    else if (packetCount != *count)
        return Fault { message.offset, "packet count " + std::to_string(packetCount) + " differs from "
                                           + std::to_string(*count) + " in the first data message" };
    return std::nullopt;
}

} // namespace

std::optional<Fault> check(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Message> messages;
    if (auto fault = split(bytes, messages))
        return fault;

    const std::uint8_t modelId = messages.front().dataSize() > static_cast<std::size_t>(midi::protocol::modelIdByte)
                                     ? bytes[messages.front().dataOffset(midi::protocol::modelIdByte)]
                                     : 0;
    const std::size_t last = messages.size() - 1;
    std::optional<int> count;

    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        const auto& message = messages[i];
        if (auto fault = checkHeader(bytes, message, modelId))
            return fault;

        const auto* data = bytes.data() + message.dataOffset(0);
        const bool bare = message.dataSize() == static_cast<std::size_t>(format::dataPayloadStart);
        if (i == 0)
        {
            if (! (bare && hasCommand(data, format::startCommand)))
                return Fault { message.offset, "the first message is not a firmware start (F0 00 20 1F 00 mm 51 01 F7)" };
        }
        else if (i == last)
        {
            if (! (bare && hasCommand(data, format::endCommand)))
                return Fault { message.offset, "the last message is not a firmware end (F0 00 20 1F 00 mm 52 01 F7)" };
        }
        else if (auto fault = checkDataMessage(bytes, message, static_cast<int>(i) - 1, count))
        {
            return fault;
        }
    }

    if (messages.size() == 1)
        return Fault { bytes.size(), "the image ends without a firmware end message" };

    const auto dataMessages = static_cast<int>(messages.size()) - 2;
    if (dataMessages == 0)
        return Fault { messages.back().offset, "no firmware data message between the start and the end" };
    if (*count != dataMessages)
        return Fault { messages[1].offset, "packet count " + std::to_string(*count) + " differs from the "
                                               + std::to_string(dataMessages) + " data messages in the image" };
    return std::nullopt;
}

} // namespace image
