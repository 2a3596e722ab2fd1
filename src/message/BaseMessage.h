#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>

namespace message
{

// The base of every message that the components exchange. Handlers dispatch on
// `type` alone, never on the class.
class BaseMessage : public juce::Message
{
public:
    ~BaseMessage() override = default;

    virtual bool equals(const BaseMessage& other) const = 0;

    const std::int32_t type;

protected:
    explicit BaseMessage(std::int32_t typeCode) : type(typeCode) {}
};

} // namespace message
