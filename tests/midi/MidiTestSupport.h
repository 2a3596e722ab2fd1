#pragma once

#include "virtual-pedal/VirtualPedal.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <optional>
#include <vector>

// Small helpers of the device-link tests, which compare bytes and wait on other threads.
namespace midi_testing
{

using Bytes = std::vector<juce::uint8>;

Bytes bytesOf(const juce::MidiMessage& message);
Bytes bytesOf(const juce::Array<juce::uint8>& bytes);
juce::Array<juce::uint8> arrayOf(const Bytes& bytes);

juce::StringArray namesOf(const juce::Array<juce::MidiDeviceInfo>& ports);
// The first port of the listing with that name.
std::optional<juce::MidiDeviceInfo> portNamed(const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& name);

double millisecondsSince(double start);

// Polls the condition until it holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// The pedal's transcript once it holds that many events, or after waitUntil's
// time: the pedal writes a message down only after delivering it, so a test
// that has just received the message may be ahead of its entry.
std::vector<virtualpedal::Transcript::Event> transcriptOf(const virtualpedal::VirtualPedal& pedal, size_t events);

} // namespace midi_testing
