#pragma once

#include "Ports.h"

namespace midi
{

// The operating system's MIDI ports, through JUCE. A platform's room may
// list them its own way and check what JUCE opened.
class JucePorts : public Ports
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() const override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override;

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override;

protected:
    // JUCE's port of that identifier of JUCE's, unchecked.
    static std::unique_ptr<Input> openJuceInput(const juce::String& juceIdentifier, juce::MidiInputCallback* callback);
    static std::unique_ptr<Output> openJuceOutput(const juce::String& juceIdentifier);
};

} // namespace midi
