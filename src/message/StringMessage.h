#pragma once

#include "BaseMessage.h"
#include "MessageType.h"

#include <juce_core/juce_core.h>

namespace message
{

// A message whose payload is one text (help text, product text, status text or
// device name, by code). Texts compare exactly, case included.
template <MessageType Code>
class StringMessage final : public BaseMessage
{
public:
    explicit StringMessage(juce::String textToCarry) : BaseMessage(code(Code)), text(std::move(textToCarry)) {}

    bool equals(const BaseMessage& other) const override
    {
        return other.type == type && static_cast<const StringMessage&>(other).text == text;
    }

    const juce::String text;
};

} // namespace message
