#pragma once

#include "Packing.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The pedal's SysEx dialect in both directions, each encoding with its reader:
// the framing, the six-byte header (maker 00 20 1F, device 00, model id,
// command), the messages and their commands, the packet index and count of a
// firmware data message, and the SVN number of the pedal's reply.
namespace protocol
{

// ---- Framing: F0, data bytes, F7.

constexpr juce::uint8 sysExStart = 0xF0;
constexpr juce::uint8 sysExEnd = 0xF7;

constexpr bool isDataByte(juce::uint8 byte)
{
    return byte < 0x80;
}

juce::Array<juce::uint8> frame(const juce::Array<juce::uint8>& dataBytes);

// True for a run from F0 to F7; its data bytes are what lies between.
bool isFramed(const juce::uint8* wire, int size);

// Just past the first F7 from here, or end when there is none.
const juce::uint8* endOfMessage(const juce::uint8* from, const juce::uint8* end);

// ---- The header, data bytes 0 to 5.

constexpr juce::uint8 manufacturer[] = { 0x00, 0x20, 0x1F };
constexpr juce::uint8 deviceByte = 0x00;

constexpr int modelIdByte = 4;  // data byte of the model id
constexpr int commandByte = 5;  // data byte of the command
constexpr int headerSize = 6;   // data bytes of the common header

// The pedal that the image generator and the pedal model stand for. The
// updater never uses it: it takes the model id from the image it carries.
constexpr juce::uint8 kelvoModelId = 0x21;

// Data bytes of a message with this model id and command, without F0 and F7.
juce::Array<juce::uint8> header(juce::uint8 modelId, juce::uint8 command);

// True when the first min(size, 5) data bytes are maker, device and this model id.
bool matchesHeader(const juce::uint8* dataBytes, int size, juce::uint8 modelId);

// The command of data bytes that hold the whole header with this model id.
std::optional<juce::uint8> commandOf(const juce::uint8* dataBytes, int size, juce::uint8 modelId);

// The model id of a message on the wire (F0 first), if it is long enough to hold one.
std::optional<juce::uint8> modelIdOf(const juce::uint8* wire, int size);

// ---- The messages.

constexpr juce::uint8 probeCommand = 0x00;
constexpr juce::uint8 probeAckCommand = 0x01;
constexpr juce::uint8 svnQueryCommand = 0x03;
// What the pedal's SVN reply carries; the updater does not look at it, and
// any command but the acknowledgement's would do.
constexpr juce::uint8 svnReplyCommand = 0x04;

// The messages that the pedal tells apart, and its acknowledgement. The
// firmware messages carry a sub-command after the command.
enum class Kind
{
    probe,
    probeAck,
    svnQuery,
    firmwareStart,
    firmwareData,
    firmwareEnd,
    other
};

// The message on the wire, with the payload after its command (and
// sub-command). There is none of Kind::other.
juce::Array<juce::uint8> message(juce::uint8 modelId, Kind kind, const juce::Array<juce::uint8>& payload = {});

// Kind::other for data bytes without the whole header of this model id or
// with a command that is none of the others.
Kind kindOf(const juce::uint8* dataBytes, int size, juce::uint8 modelId);

// ---- Firmware data messages.

// Data bytes ahead of a firmware message's payload: header and sub-command.
constexpr int firmwarePayloadStart = headerSize + 1;

// A data message's payload unpacks to the packet index and the packet count
// (16 bits each, big-endian) followed by the firmware bytes it carries.
constexpr int firmwareBytesPerPacket = 512;
constexpr int packetSize = 4 + firmwareBytesPerPacket;
constexpr int dataMessageSize = 2 + firmwarePayloadStart + packing::packedSize(packetSize);

struct PacketPosition
{
    int index;
    int count;

    bool operator==(const PacketPosition& o) const { return index == o.index && count == o.count; }
};

// The unpacked payload of a data message: position, then the firmware bytes.
juce::Array<juce::uint8> packet(PacketPosition position, const juce::uint8* firmware, int size);

// From an unpacked payload, if it holds the four bytes of index and count.
std::optional<PacketPosition> positionOf(const juce::Array<juce::uint8>& packet);

// The unpacked payload of a firmware message, from its data bytes.
juce::Array<juce::uint8> payloadOf(const juce::uint8* dataBytes, int size);

// ---- The SVN number of the pedal's reply: the first four bytes that the
// payload unpacks to, least significant first.

// All bits set, as erased flash reads: the pedal has no number.
constexpr std::int32_t noSvnNumber = -1;

// The packed payload that carries this number.
juce::Array<juce::uint8> svnPayload(std::int32_t number);

// From the reply's data bytes as the link collects them, the header first
// (its command is not looked at); none from a reply too short to hold all four bytes.
std::optional<std::int32_t> svnNumberFromReply(const juce::Array<juce::uint8>& reply);

// ---- Port names.

// True for the port name of a pedal in boot mode, the only mode that takes an
// image: the pedal then names its ports with "boot" in any case.
bool isBootMode(const juce::String& portName);

// True for a port name that the pedal gives, in either mode; the name alone
// proves nothing, but a port so named that cannot be opened is the pedal held
// by another program.
bool isPedalName(const juce::String& portName);

} // namespace protocol
