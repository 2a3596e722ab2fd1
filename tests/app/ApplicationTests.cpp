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
TEST(WatchdogDeathTest, EndsTheProcessWhenTheOrderlyEndDoesNotCome)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            app::Watchdog watchdog(100, 100, [] {}, 3);
            juce::Thread::sleep(60000);
        },
        testing::ExitedWithCode(3), "");
}

TEST(Watchdog, AsksOnceForTheOrderlyEndAtItsBoundAndDoesNothingOnceDisarmed)
{
    std::atomic<int> asked { 0 };
    const auto askToEnd = [&asked] { ++asked; };

    {
        // Disarmed before its bound: it never asks, and goes at once.
        app::Watchdog watchdog(60000, 60000, askToEnd, 3);
        juce::Thread::sleep(50);
        EXPECT_EQ(asked, 0);
    }
    {
        // Disarmed in the grace, as the orderly end does: the process goes on.
        app::Watchdog watchdog(100, 60000, askToEnd, 3);
        for (int i = 0; i < 1000 && asked == 0; ++i)
            juce::Thread::sleep(10);
        juce::Thread::sleep(200);
    }
    EXPECT_EQ(asked, 1);
}
