#pragma once

#include "Endpoint.h"

#include "midi/Ports.h"

#include <memory>

namespace alsapedal
{

// One port pair of the virtual pedal joined to an endpoint: what the endpoint
// receives goes to the pair's output, and what the pair answers to the endpoint.
class PortBridge final : private juce::MidiInputCallback
{
public:
    // A pair that is no longer listed opens nothing, and the bridge then moves nothing.
    PortBridge(midi::Ports& ports, const juce::String& identifier, Endpoint& endpoint);

    // Hands what the endpoint received so far to the pair.
    void forwardReceived();

private:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override;

    Endpoint& endpoint;
    std::unique_ptr<midi::Ports::Output> output;
    // Declared last, so that it closes first: no answer reaches the endpoint once the bridge goes.
    std::unique_ptr<midi::Ports::Input> input;
};

} // namespace alsapedal
