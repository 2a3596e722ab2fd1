#pragma once

#include "midi/Ports.h"

#include <memory>

namespace virtualpedal
{

class Device;
class VirtualPedal;

// MIDI ports inside this process: the other port pairs of the configuration,
// which take every message and never answer, and the pedal's pair. They share
// the pedal's state, so they stay safe to use when the pedal is gone: its pair
// is then no longer listed, and ports opened on it go quiet.
class VirtualPorts final : public midi::Ports
{
public:
    // The owner, if given, is the pedal that these ports alone keep alive.
    VirtualPorts(std::shared_ptr<Device> device, std::unique_ptr<VirtualPedal> owner);
    ~VirtualPorts() override;

    juce::StringArray getInputNames() const override;
    juce::StringArray getOutputNames() const override;

    std::unique_ptr<Input> openInput(int index, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(int index) override;

private:
    std::shared_ptr<Device> device;
    std::unique_ptr<VirtualPedal> owner;
};

} // namespace virtualpedal
