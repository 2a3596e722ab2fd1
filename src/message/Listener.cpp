#include "Listener.h"

namespace message
{

void Listener::handleMessage(const juce::Message& message)
{
    // Only BaseMessages are ever posted to a Listener (sendMessage takes no other).
    processMessage(static_cast<BaseMessage&>(const_cast<juce::Message&>(message)));
}

void Listener::sendMessage(BaseMessage* message)
{
    postMessage(message);
}

} // namespace message
