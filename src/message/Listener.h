#pragma once

#include "BaseMessage.h"

#include <juce_events/juce_events.h>

namespace message
{

// What every message-exchanging component offers: messages are posted on
// JUCE's queue and handed to processMessage on the message thread.
class Listener : public juce::MessageListener
{
public:
    ~Listener() override = default;

    // Passes the delivered object on unchanged; handlers may forward it.
    void handleMessage(const juce::Message& message) override;

    // Takes ownership: the queue deletes the message after its last delivery,
    // or at once if it cannot be posted. Safe from any thread.
    void sendMessage(BaseMessage* message);

    virtual void processMessage(BaseMessage& message) = 0;
};

} // namespace message
