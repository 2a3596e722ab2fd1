#pragma once

#include "message/BaseMessage.h"

#include <vector>

namespace testing_support
{

// The messages a fake component was given, in order of delivery. Keeping a
// reference keeps each message alive for the test to inspect.
class MessageRecord
{
public:
    void record(message::BaseMessage& message) { messages.emplace_back(&message); }

    const message::BaseMessage& at(size_t i) const;
    template <typename Kind>
    const Kind& as(size_t i) const { return static_cast<const Kind&>(at(i)); }

    std::vector<int> types() const;
    size_t count() const { return messages.size(); }
    void clear() { messages.clear(); }

private:
    std::vector<juce::Message::Ptr> messages;
};

// A fake component of the given interface that records what reaches it.
template <typename Interface>
class Recording final : public Interface, public MessageRecord
{
public:
    using Interface::Interface;

    void processMessage(message::BaseMessage& message) override { record(message); }
};

} // namespace testing_support
