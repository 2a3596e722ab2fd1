#include "MessageLoopTest.h"

#include <atomic>
#include <memory>

namespace testing_support
{

bool MessageLoopTest::pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

void MessageLoopTest::pumpFor(int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

void MessageLoopTest::drain()
{
    // The queue is first in, first out: once a marker posted now has been
    // dispatched, so has everything queued before it. Each round also takes
    // what the previous round's messages posted; no chain of hand-offs between
    // the components is this deep.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round)
    {
        auto reached = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([reached] { reached->store(true); });
        if (! pumpUntil([&reached] { return reached->load(); }, 30000))
        {
            ADD_FAILURE() << "the message queue did not empty within 30 s";
            return;
        }
    }
}

} // namespace testing_support
