#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{

// Runs JUCE's message loop on the test's thread, which is the message thread.
class MessageLoopTest : public ::testing::Test
{
protected:
    // Dispatches messages until the condition holds or the time is up; returns the condition.
    static bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

    // Dispatches messages for a while, for checks that something does not happen.
    static void pumpFor(int milliseconds);

    // Dispatches everything already queued, and what that posts in turn, to a
    // depth of several hand-offs. It waits for the queue itself rather than
    // for a time, which a loaded machine can outlast.
    static void drain();

    void TearDown() override { drain(); }
};

} // namespace testing_support
