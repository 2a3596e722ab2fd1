/*
 * Relays messages both ways between a port pair and an endpoint: calls to forwardReceived drive
 * one direction, the input's callback the other.
 */
#include "PortBridge.h"

namespace alsapedal
{

PortBridge::PortBridge(midi::Ports& ports, const juce::String& identifier, Endpoint& endpointToUse)
    : endpoint(endpointToUse),
      output(ports.openOutput(identifier)),
      input(ports.openInput(identifier, this))
{
    // Started last, once endpoint and output are set, since an answer may come at once.
    if (input != nullptr)
        input->start();
}

void PortBridge::forwardReceived()
{
    endpoint.receive([this](const juce::MidiMessage& message) {
        if (output != nullptr)
            output->sendMessageNow(message);
    });
}

void PortBridge::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    endpoint.send(message);
}

} // namespace alsapedal
