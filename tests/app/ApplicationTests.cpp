#include "app/Application.h"

#include <gtest/gtest.h>

TEST(CommandLine, OnlyTheWholeSwitchInAnyCaseSelectsAutoUpdate)
{
    const std::pair<const char*, bool> cases[] = {
        { "--autoupdate", true },
        { "--AUTOupdate", true },
        { "--AutoUpdate", true },
        { "", false },
        { "-autoupdate", false },
        { "\"--autoupdate\"", false },
        { "--autoupdate ", false },
        { "--autoupdate --verbose", false },
        { "--auto-update", false },
        { "autoupdate", false },
    };

    for (const auto& [parameters, autoUpdate] : cases)
        EXPECT_EQ(Application::isAutoUpdate(parameters), autoUpdate) << '[' << parameters << ']';
}

#include "app/Watchdog.h"

#include <atomic>

// The backstop of an unattended run: when the orderly end it asked for does
// not come (a thread stuck in a port call), the process ends with its code.
// Linux only: the Windows suites run under Wine, which this suite does not
// rely on to start a death test's child (tests/windows/EndProcessCheck.cpp
// checks that platform's own end).
#ifndef _WIN32
TEST(WatchdogDeathTest, EndsTheProcessWhenTheOrderlyEndDoesNotCome)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app::Watchdog watchdog(100, 100, [] {}, [] { return 3; });
            juce::Thread::sleep(60000);
        },
        testing::ExitedWithCode(3), "");
}

// The close's backstop has nothing to ask for, and the outcome may be decided
// after it was armed: the code is the one at the end, not at the arming.
TEST(WatchdogDeathTest, EndsWithTheExitCodeAsItIsAtTheEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> code { 3 };
            app::Watchdog watchdog(0, 200, nullptr, [&code] { return code.load(); });
            code = 4;
            juce::Thread::sleep(60000);
        },
        testing::ExitedWithCode(4), "");
}
#endif

TEST(Watchdog, AsksOnceForTheOrderlyEndAtItsBoundAndDoesNothingOnceDisarmed)
{
    std::atomic<int> asked { 0 };
    const auto askToEnd = [&asked] { ++asked; };

    {
        // Disarmed before its bound: it never asks, and goes at once.
        app::Watchdog watchdog(60000, 60000, askToEnd, [] { return 3; });
        juce::Thread::sleep(50);
        EXPECT_EQ(asked, 0);
    }
    {
        // Disarmed in the grace, as the orderly end does: the process goes on.
        app::Watchdog watchdog(100, 60000, askToEnd, [] { return 3; });
        for (int i = 0; i < 1000 && asked == 0; ++i)
            juce::Thread::sleep(10);
        juce::Thread::sleep(200);
    }
    EXPECT_EQ(asked, 1);
}
