#pragma once

#include "Ports.h"

namespace midi
{

// The operating system's MIDI ports, through JUCE.
class JucePorts final : public Ports
{
public:
    juce::StringArray getInputNames() const override;
    juce::StringArray getOutputNames() const override;

    std::unique_ptr<Input> openInput(int index, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(int index) override;
};

} // namespace midi
