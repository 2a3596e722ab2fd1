#pragma once

#include "BaseMessage.h"
#include "MessageType.h"

namespace message
{

// A message whose payload is one number (progress, failure flag or model id,
// by code). Doubles compare with ==, so a NaN equals nothing.
template <MessageType Code, typename Value>
class ValueMessage final : public BaseMessage
{
public:
    explicit ValueMessage(Value valueToCarry) : BaseMessage(code(Code)), value(valueToCarry) {}

    bool equals(const BaseMessage& other) const override
    {
        return other.type == type && static_cast<const ValueMessage&>(other).value == value;
    }

    const Value value;
};

} // namespace message
