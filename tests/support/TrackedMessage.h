#pragma once

#include "message/BaseMessage.h"

#include <atomic>

namespace testing_support
{

// A message with any code, that counts how many of its kind are alive, so
// tests can see when the queue deletes one.
class TrackedMessage final : public message::BaseMessage
{
public:
    explicit TrackedMessage(int code, int tag = 0) : BaseMessage(code), tag(tag) { ++alive; }
    ~TrackedMessage() override { --alive; }

    bool equals(const BaseMessage& other) const override { return other.type == type; }

    const int tag;
    static inline std::atomic<int> alive { 0 };
};

} // namespace testing_support
