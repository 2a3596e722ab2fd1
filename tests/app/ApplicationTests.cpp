#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/Product.h"
#include "firmware/FirmwareBaseClass.h"

using app::CommandLine;
using Request = CommandLine::Request;

struct CommandLineCase
{
    juce::StringArray arguments;
    Request request;
    const char* named;  // what a mistake's text must quote
};

TEST(CommandLine, TellsEachRequestAndNamesWhatItDoesNotUnderstand)
{
    const CommandLineCase cases[] = {
        { {}, Request::window, nullptr },
        { { "--autoupdate" }, Request::autoUpdate, nullptr },
        { { "--AUTOupdate" }, Request::autoUpdate, nullptr },
        { { "--AutoUpdate" }, Request::autoUpdate, nullptr },
        { { "--help" }, Request::help, nullptr },
        { { "-h" }, Request::help, nullptr },
        { { "--version" }, Request::version, nullptr },
        // Only --autoupdate is taken in any case.
        { { "--HELP" }, Request::mistake, "unknown switch \"--HELP\"" },
        { { "--Version" }, Request::mistake, "unknown switch \"--Version\"" },
        { { "-autoupdate" }, Request::mistake, "unknown switch \"-autoupdate\"" },
        { { "--auto-update" }, Request::mistake, "unknown switch \"--auto-update\"" },
        { { "--bogus" }, Request::mistake, "unknown switch \"--bogus\"" },
        { { "autoupdate" }, Request::mistake, "unexpected argument \"autoupdate\"" },
        { { "\"--autoupdate\"" }, Request::mistake, "unexpected argument \"\"--autoupdate\"\"" },
        { { "--autoupdate " }, Request::mistake, "unknown switch \"--autoupdate \"" },
        { { "" }, Request::mistake, "unexpected argument \"\"" },
        // An extra word, or a second switch, is named too, whatever comes first.
        { { "--autoupdate", "x" }, Request::mistake, "unexpected argument \"x\"" },
        { { "x", "--autoupdate" }, Request::mistake, "unexpected argument \"x\"" },
        { { "--autoupdate", "--verbose" }, Request::mistake, "unknown switch \"--verbose\"" },
        { { "--autoupdate", "--autoupdate" }, Request::mistake, "\"--autoupdate --autoupdate\"" },
        { { "--help", "--version" }, Request::mistake, "\"--help --version\"" },
    };

    for (const auto& [arguments, request, named] : cases)
    {
        const auto parsed = CommandLine::parse(arguments);
        const auto shown = "[" + arguments.joinIntoString("|") + "]";
        EXPECT_EQ(parsed.request, request) << shown;
        EXPECT_EQ(parsed.isAutoUpdate(), request == Request::autoUpdate) << shown;
        if (named != nullptr)
        {
            EXPECT_TRUE(parsed.mistake.contains(named)) << shown << " said: " << parsed.mistake;
        }
    }
}

namespace
{
// Facts unlike the release's, so that the texts are seen to come from the image.
class OtherImage final : public FirmwareBaseClass
{
public:
    OtherImage() : FirmwareBaseClass("Kelvo", "9.8.76", 4321) {}
};
} // namespace

TEST(CommandLine, AnswersWithoutTheWindowOnTheRightStreamAndCode)
{
    const OtherImage image;
    const auto usage = juce::String("Usage: flashmere [--autoupdate | --help | --version]\n");

    for (const auto* flag : { "--help", "-h" })
    {
        const auto help = app::answerTo(CommandLine::parse({ flag }), image);
        ASSERT_TRUE(help.has_value()) << flag;
        EXPECT_EQ(help->exitCode, 0);
        EXPECT_TRUE(help->standardError.isEmpty());
        EXPECT_TRUE(help->standardOutput.startsWith(usage));
        for (const auto* part : { "--autoupdate", "-h, --help", "--version", "Kelvo 9.8.76 - R4321", "boot mode",
                                  "Exit codes:", "  0 ", "  255 " })
            EXPECT_TRUE(help->standardOutput.contains(part)) << part;
    }

    const auto version = app::answerTo(CommandLine::parse({ "--version" }), image);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->exitCode, 0);
    EXPECT_EQ(version->standardOutput,
              juce::String(app::fullName) + " " + app::version + "\nFirmware image: Kelvo 9.8.76 - R4321\n");
    EXPECT_TRUE(version->standardError.isEmpty());

    const auto mistake = app::answerTo(CommandLine::parse({ "--bogus" }), image);
    ASSERT_TRUE(mistake.has_value());
    EXPECT_EQ(mistake->exitCode, -1);
    EXPECT_TRUE(mistake->standardOutput.isEmpty());
    EXPECT_EQ(mistake->standardError, "Flashmere: unknown switch \"--bogus\"\n" + usage);

    // The window's requests are the application's to carry out.
    EXPECT_FALSE(app::answerTo(CommandLine::parse({}), image).has_value());
    EXPECT_FALSE(app::answerTo(CommandLine::parse({ "--autoupdate" }), image).has_value());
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
