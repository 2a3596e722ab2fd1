#pragma once

#include "midi/Ports.h"

#include <memory>
#include <utility>
#include <vector>

namespace virtualpedal
{

// The ports of several sources (two pedals, each on ports of its own) as one,
// listed source after source in the order given. Each identifier carries its
// source's place, so that two sources' identifiers never collide.
class CombinedPorts final : public midi::Ports
{
public:
    explicit CombinedPorts(std::vector<std::unique_ptr<midi::Ports>> sources);

    juce::Array<juce::MidiDeviceInfo> getInputs() const override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override;
    bool mayHaveChanged() override;

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override;

private:
    juce::Array<juce::MidiDeviceInfo> combined(juce::Array<juce::MidiDeviceInfo> (midi::Ports::*listing)() const) const;
    // The source that the identifier names, with the identifier that source gave; none when it names none.
    std::pair<midi::Ports*, juce::String> sourceOf(const juce::String& identifier) const;

    std::vector<std::unique_ptr<midi::Ports>> sources;
};

} // namespace virtualpedal
