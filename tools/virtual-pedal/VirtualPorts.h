#pragma once

#include "midi/Ports.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace virtualpedal
{

class Device;
class VirtualPedal;

// MIDI ports inside this process: the through pair and the other port pairs
// of the configuration, and the pedal's pair. They share
// the pedal's state, so they stay safe to use when the pedal is gone: its pair
// is then no longer listed, and ports opened on it go quiet.
class VirtualPorts final : public midi::Ports
{
public:
    // The owner, if given, is the pedal that these ports alone keep alive.
    VirtualPorts(std::shared_ptr<Device> device, std::unique_ptr<VirtualPedal> owner);
    ~VirtualPorts() override;

    juce::Array<juce::MidiDeviceInfo> getInputs() const override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override;
    bool mayHaveChanged() override;

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override;

private:
    std::shared_ptr<Device> device;
    std::unique_ptr<VirtualPedal> owner;
    // The device's count of changes at the last call; none before the first.
    std::atomic<std::int64_t> changesSeen { -1 };
};

} // namespace virtualpedal
