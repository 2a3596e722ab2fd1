#pragma once

#include "BaseMessage.h"
#include "MessageType.h"

namespace message
{

// A message that carries nothing but its code.
template <MessageType Code>
class Signal final : public BaseMessage
{
public:
    Signal() : BaseMessage(code(Code)) {}

    bool equals(const BaseMessage& other) const override { return other.type == type; }
};

} // namespace message
