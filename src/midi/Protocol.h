#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

// The pedal's SysEx dialect: a six-byte header (maker 00 20 1F, device 00,
// model id, command) in both directions.
namespace protocol
{
constexpr juce::uint8 sysExStart = 0xF0;
constexpr juce::uint8 sysExEnd = 0xF7;

constexpr juce::uint8 manufacturer[] = { 0x00, 0x20, 0x1F };
constexpr juce::uint8 deviceByte = 0x00;

constexpr int modelIdByte = 4;  // data byte of the model id
constexpr int commandByte = 5;  // data byte of the command
constexpr int headerSize = 6;   // data bytes of the common header

constexpr juce::uint8 probeCommand = 0x00;
constexpr juce::uint8 probeAckCommand = 0x01;
constexpr juce::uint8 svnQueryCommand = 0x03;

// Data bytes of a message with this model id and command, without F0 and F7.
juce::Array<juce::uint8> header(juce::uint8 modelId, juce::uint8 command);

// True when the first min(size, 5) data bytes are maker, device and this model id.
bool matchesHeader(const juce::uint8* dataBytes, int size, juce::uint8 modelId);

// True for the port name of a pedal in boot mode, the only mode that takes an
// image: the pedal then names its ports with "boot" in any case.
bool isBootMode(const juce::String& portName);
} // namespace protocol

} // namespace midi
