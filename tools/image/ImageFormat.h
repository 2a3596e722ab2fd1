#pragma once

#include <juce_core/juce_core.h>

// The layout of a release image: firmware start, data and end messages, as
// the pedal's boot loader expects them. Only the image tooling reads or
// builds them; the updater sends them as stored.
namespace image::format
{
// Command and sub-command: data bytes 5 and 6 of each firmware message.
constexpr juce::uint8 startCommand[] = { 0x51, 0x01 };
constexpr juce::uint8 dataCommand[] = { 0x52, 0x00 };
constexpr juce::uint8 endCommand[] = { 0x52, 0x01 };

// Data bytes ahead of a data message's packed payload: header and sub-command.
constexpr int dataPayloadStart = 7;

// A data message's payload unpacks to the packet index and the packet count
// (16 bits each, big-endian) followed by the firmware bytes it carries.
constexpr int firmwareBytesPerPacket = 512;
constexpr int unpackedPacketSize = 4 + firmwareBytesPerPacket;
} // namespace image::format
