/*
 * Checks that a byte image is one firmware transfer: a start message, data messages numbered from
 * 0, then an end, under one model id. The bytes are first cut into SysEx messages, which stops at
 * the first structural break; a loop then tests each message's header, kind and place against the
 * model id of the first. The packet count of the first data message is carried through the loop
 * and compared with the real number of data messages at the end. The first fault found is returned
 * with its byte offset, and no value means that the image passed.
 */
#include "ImageCheck.h"

#include "protocol/Protocol.h"

#include <cstdio>

namespace image
{

namespace
{

using protocol::sysExEnd;
using protocol::sysExStart;

// One SysEx message of the image, from its F0 to its F7 inclusive.
struct Message
{
    std::size_t offset;
    // Counts F0 and F7 too, so it is at least 2 and dataSize cannot wrap below zero.
    std::size_t length;

    std::size_t dataSize() const { return length - 2; }
    // Offset in the image of the message's data byte k.
    std::size_t dataOffset(std::size_t k) const { return offset + 1 + k; }
};

std::string hex(std::uint8_t byte)
{
    // Two digits and the terminating null.
    char text[3];
    std::snprintf(text, sizeof(text), "%02X", byte);
    return text;
}

// Wire bytes from..to of a message of this kind as the texts show them, with
// mm for the model id, so that the texts follow the format.
std::string shown(protocol::Kind kind, int from, int to)
{
    const auto wire = protocol::message(0, kind);
    std::string text;
    // Data byte k stands at wire index k + 1, after the F0, which is why 1 is added to
    // modelIdByte.
    for (int k = from; k < to; ++k)
        text += (k == from ? "" : " ") + (k == 1 + protocol::modelIdByte ? std::string("mm") : hex(wire[k]));
    return text;
}

std::string shown(protocol::Kind kind)
{
    return shown(kind, 0, protocol::message(0, kind).size());
}

// Splits the image into messages, or reports where it is no plain run of
// complete SysEx messages.
std::optional<Fault> split(const std::vector<std::uint8_t>& bytes, std::vector<Message>& messages)
{
    // Rejected here because check goes on to read the first message without testing that there is
    // one.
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
        while (end < bytes.size() && protocol::isDataByte(bytes[end]))
            ++end;

        // Tested before bytes[end] is read below, which would otherwise lie past the end of the
        // image.
        if (end == bytes.size())
            return Fault { pos, "message not ended by F7 (the image ends inside it)" };
        // An F0 before the closing F7 also stops the scan and is reported here.
        if (bytes[end] != sysExEnd)
            return Fault { end, "byte " + hex(bytes[end]) + " inside a message (only bytes below 80 may stand between F0 and F7)" };

        // For F0 01 02 F7 at pos 0, end stops at 3: the length is 4 and the next message must
        // begin at 4.
        messages.push_back({ pos, end + 1 - pos });
        pos = end + 1;
    }
    return std::nullopt;
}

protocol::Kind kindOf(const std::vector<std::uint8_t>& bytes, const Message& message, std::uint8_t modelId)
{
    // The bytes between F0 and F7 are passed, without either of them.
    return protocol::kindOf(bytes.data() + message.dataOffset(0), static_cast<int>(message.dataSize()), modelId);
}

// The header, with the model id of the image's first message.
std::optional<Fault> checkHeader(const std::vector<std::uint8_t>& bytes, const Message& message, std::uint8_t modelId)
{
    // Comes first, so that the reads of header bytes below stay inside the message.
    if (message.dataSize() < static_cast<std::size_t>(protocol::firmwarePayloadStart))
        return Fault { message.offset, "message too short for a firmware message (header, command and sub-command)" };

    const auto expected = protocol::header(modelId, 0);
    // Stops short of the model id, which is compared separately below so that a mixed image gets a
    // fault text of its own.
    for (std::size_t k = 0; k < static_cast<std::size_t>(protocol::modelIdByte); ++k)
        if (bytes[message.dataOffset(k)] != expected[static_cast<int>(k)])
            return Fault { message.dataOffset(k), "header byte " + hex(bytes[message.dataOffset(k)]) + " where the header "
                                                     + shown(protocol::Kind::firmwareStart, 1, 1 + protocol::modelIdByte)
                                                     + " has " + hex(expected[static_cast<int>(k)]) };

    const auto modelIdOffset = message.dataOffset(protocol::modelIdByte);
    if (bytes[modelIdOffset] != modelId)
        return Fault { modelIdOffset, "model id " + hex(bytes[modelIdOffset]) + " differs from " + hex(modelId) + " in the first message" };

    return std::nullopt;
}

std::optional<Fault> checkDataMessage(const std::vector<std::uint8_t>& bytes, const Message& message,
                                      std::uint8_t modelId, int expectedIndex, std::optional<int>& count)
{
    if (kindOf(bytes, message, modelId) != protocol::Kind::firmwareData)
        return Fault { message.offset, "message between the start and the end is not a firmware data message ("
                                           + shown(protocol::Kind::firmwareData, 1 + protocol::commandByte,
                                                   1 + protocol::firmwarePayloadStart)
                                           + " after the header)" };

    const auto packet = protocol::payloadOf(bytes.data() + message.dataOffset(0), static_cast<int>(message.dataSize()));
    // The size must be settled before the position is read, since the optional from positionOf is
    // dereferenced below without a test.
    if (packet.size() != protocol::packetSize)
        return Fault { message.offset, "data message unpacks to " + std::to_string(packet.size()) + " bytes, not "
                                           + std::to_string(protocol::packetSize) };

    const auto [index, packetCount] = *protocol::positionOf(packet);
    // The caller passes the message's place in the image less one: message 1 must carry index 0,
    // and message 4 index 3.
    if (index != expectedIndex)
        return Fault { message.offset, "packet index " + std::to_string(index) + " out of order (expected "
                                           + std::to_string(expectedIndex) + ")" };

    // The first data message sets the count, and the later ones must repeat it. Whether it is the
    // true number can be told only after the loop.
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

    // 0 stands in when no id can be read; the first message still goes through the checks in the
    // loop.
    const std::uint8_t modelId = protocol::modelIdOf(bytes.data() + messages.front().offset,
                                                     static_cast<int>(messages.front().length)).value_or(0);
    // Cannot wrap, as split refuses an empty image and so leaves at least one message.
    const std::size_t last = messages.size() - 1;
    std::optional<int> count;

    for (std::size_t i = 0; i < messages.size(); ++i)
    {
        const auto& message = messages[i];
        if (auto fault = checkHeader(bytes, message, modelId))
            return fault;

        // A start or an end carries nothing after its sub-command.
        const bool bare = message.dataSize() == static_cast<std::size_t>(protocol::firmwarePayloadStart);
        const auto kind = kindOf(bytes, message, modelId);
        // Tested before last, so a lone message is judged as a start, not as an end.
        if (i == 0)
        {
            if (! (bare && kind == protocol::Kind::firmwareStart))
                return Fault { message.offset, "the first message is not a firmware start (" + shown(protocol::Kind::firmwareStart) + ")" };
        }
        else if (i == last)
        {
            if (! (bare && kind == protocol::Kind::firmwareEnd))
                return Fault { message.offset, "the last message is not a firmware end (" + shown(protocol::Kind::firmwareEnd) + ")" };
        }
        else if (auto fault = checkDataMessage(bytes, message, modelId, static_cast<int>(i) - 1, count))
        {
            return fault;
        }
    }

    // A lone start has passed the loop, so the missing end is caught here. The offset is the
    // image's size, just past its last byte, where the end should have followed.
    if (messages.size() == 1)
        return Fault { bytes.size(), "the image ends without a firmware end message" };

    // Start and end are left out: 5 messages give 3. At least two messages are left at this point,
    // so the result is not negative.
    const auto dataMessages = static_cast<int>(messages.size()) - 2;
    if (dataMessages == 0)
        return Fault { messages.back().offset, "no firmware data message between the start and the end" };
    // The count holds a value here: there is at least one data message, and the loop either set
    // the count from it or returned its fault.
    if (*count != dataMessages)
        return Fault { messages[1].offset, "packet count " + std::to_string(*count) + " differs from the "
                                               + std::to_string(dataMessages) + " data messages in the image" };
    return std::nullopt;
}

} // namespace image
