/*
 * Pins down how a line of key=value settings, separated by semicolons, becomes the virtual pedal's
 * Config. The tests go from the defaults through every accepted key to refused texts, and end with
 * the same parsing fed from environment variables. A refusal is an empty optional plus an error
 * text, and the tests look at both. The environment belongs to the whole process, so the last test
 * sets and clears it in a fixed order.
 */
#include "virtual-pedal/Config.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using virtualpedal::Config;

// Reports a refused text as a failure and then hands back a default Config, so that the checks
// after it still run instead of reading an empty optional.
Config parsed(const juce::String& text)
{
    juce::String error;
    const auto config = Config::parse(text, error);
    EXPECT_TRUE(config.has_value()) << text << ": " << error;
    return config.value_or(Config {});
}

TEST(VirtualPedalConfig, EveryKeyIsOptional)
{
    const auto config = parsed("");

    EXPECT_TRUE(config.ports.isEmpty());
    EXPECT_EQ(config.name, "Kelvo boot");
    EXPECT_TRUE(config.present);
    // An unset time is nullopt and not 0, because 0 is a value of its own: unplug_ms=0 in the next
    // test reads as 0.
    EXPECT_EQ(config.plugMs, std::nullopt);
    EXPECT_EQ(config.unplugMs, std::nullopt);
    EXPECT_FALSE(config.busy);
    EXPECT_EQ(config.busyMs, std::nullopt);
    EXPECT_EQ(config.ackMs, 5);
    EXPECT_EQ(config.replyMs, std::nullopt);
    EXPECT_FALSE(config.stallAtClose);
    EXPECT_EQ(config.restartMs, 1000);
    EXPECT_TRUE(config.back);
    EXPECT_EQ(config.backName, "Kelvo");
    EXPECT_EQ(config.svn, 1550);
    EXPECT_EQ(config.oldSvn, 1500);
    EXPECT_EQ(config.reply, Config::Reply::ok);
    EXPECT_EQ(config.minGapMs, 35);
    EXPECT_EQ(config.unplugAfter, std::nullopt);
    EXPECT_EQ(config.replugMs, std::nullopt);
    EXPECT_EQ(config.stallAfter, std::nullopt);
    EXPECT_TRUE(config.noise.empty());
    EXPECT_TRUE(config.queryNoise.empty());
    EXPECT_EQ(config.log, "");
}

TEST(VirtualPedalConfig, ReadsEveryKey)
{
    // The stray spaces, the comma lists and the closing semicolon are part of the test: " Drum pad
    // " must come out as "Drum pad", and nothing may be read after the last semicolon.
    const auto config = parsed(" through=Midi Through Port-0;ports=Synth, Drum pad ; name=Kelvo;present=0;"
                               "plug_ms=1500;unplug_ms=0;busy=1;busy_ms=600000;ack_ms=400;reply_ms=150;restart_ms=0;back=0;"
                               "back_name=Kelvo boot 2;svn=-7;old_svn=2147483647;reply=short;min_gap_ms=0;"
                               "unplug_after=100;replug_ms=3000;stall_after=0;stall_at_close=1;noise=status, notes,controllers,ack,maker,model;query_noise=ack;"
                               "log=out/pedal.jsonl;");

    EXPECT_EQ(config.through, "Midi Through Port-0");
    EXPECT_EQ(config.ports, (juce::StringArray { "Synth", "Drum pad" }));
    EXPECT_EQ(config.name, "Kelvo");
    EXPECT_FALSE(config.present);
    EXPECT_EQ(config.plugMs, 1500);
    EXPECT_EQ(config.unplugMs, 0);
    EXPECT_TRUE(config.busy);
    EXPECT_EQ(config.busyMs, 600000);
    EXPECT_EQ(config.ackMs, 400);
    EXPECT_EQ(config.replyMs, 150);
    EXPECT_EQ(config.restartMs, 0);
    EXPECT_FALSE(config.back);
    EXPECT_EQ(config.backName, "Kelvo boot 2");
    EXPECT_EQ(config.svn, -7);
    EXPECT_EQ(config.oldSvn, 2147483647);
    // The text says short, which is a C++ keyword, so the enumerator has another name.
    EXPECT_EQ(config.reply, Config::Reply::brief);
    EXPECT_EQ(config.minGapMs, 0);
    EXPECT_EQ(config.unplugAfter, 100);
    EXPECT_EQ(config.replugMs, 3000);
    // Zero is accepted here, while unplug_after=0 is refused below; 65536 is too large for both.
    EXPECT_EQ(config.stallAfter, 0);
    EXPECT_TRUE(config.stallAtClose);
    // In the order given, which is the order they are sent in.
    EXPECT_EQ(config.noise, (std::vector<Config::Noise> { Config::Noise::status, Config::Noise::notes,
                                                          Config::Noise::controllers, Config::Noise::ack,
                                                          Config::Noise::maker, Config::Noise::model }));
    EXPECT_EQ(config.queryNoise, std::vector<Config::Noise> { Config::Noise::ack });
    EXPECT_EQ(config.log, "out/pedal.jsonl");

    // Parsed on its own, since a key given twice in one text is refused.
    EXPECT_EQ(parsed("reply=none").reply, Config::Reply::none);
    // After a restart the pedal is in normal mode, whatever its name was.
    EXPECT_EQ(parsed("name=Kelvo boot 2").backName, "Kelvo");
}

struct BadCase
{
    const char* text;
    const char* named;  // what the error must mention
};

TEST(VirtualPedalConfig, RefusesWhatItDoesNotUnderstandAndSaysWhat)
{
    // Several rows sit just past a limit or begin like a good value. 2147483648 is one more than a
    // 32-bit int holds, and 1e3 and 12a would pass a reader that stops at the first character that
    // is no digit. Ack_ms and Notes show that case counts.
    const BadCase cases[] = {
        { "colour=red", "colour" },
        { "ack_ms", "ack_ms" },
        { "ack_ms=fast", "fast" },
        { "ack_ms=-1", "ack_ms" },
        { "restart_ms=1e3", "restart_ms" },
        { "min_gap_ms=", "min_gap_ms" },
        { "present=yes", "present" },
        { "back=2", "back" },
        { "reply=maybe", "maybe" },
        { "svn=2147483648", "svn" },
        { "old_svn=12a", "old_svn" },
        { "ports=Synth,,Drums", "ports" },
        { "name=", "name" },
        { "through=", "through" },
        { "ack_ms=1;ack_ms=2", "twice" },
        { "unplug_after=0", "unplug_after" },
        { "unplug_after=65536", "unplug_after" },
        { "replug_ms=-5", "replug_ms" },
        { "plug_ms=soon", "plug_ms" },
        { "unplug_ms=600001", "unplug_ms" },
        { "busy=yes", "busy" },
        { "busy_ms=", "busy_ms" },
        { "stall_after=-1", "stall_after" },
        { "stall_after=65536", "stall_after" },
        { "noise=hum", "hum" },
        { "noise=Notes", "Notes" },
        { "query_noise=ack,,model", "query_noise" },
        { "Ack_ms=1", "Ack_ms" },
    };

    for (const auto& c : cases)
    {
        // New for each row, so that an error left by an earlier row cannot satisfy the check.
        juce::String error;
        EXPECT_FALSE(Config::parse(c.text, error).has_value()) << c.text;
        EXPECT_TRUE(error.contains(c.named)) << c.text << " gave: " << error;
    }
}

// The process's environment, on POSIX and on Windows (where an empty value removes).
void setVariable(const char* name, const char* value)
{
#if JUCE_WINDOWS
    _putenv_s(name, value);
#else
    // The 1 replaces a value that is already set; with 0 the second value given to configVariable
    // below would be ignored.
    setenv(name, value, 1);
#endif
}

void unsetVariable(const char* name)
{
#if JUCE_WINDOWS
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

TEST(VirtualPedalConfig, ComesFromTheEnvironmentWithItsTranscriptFile)
{
    juce::String error;

    // Cleared first, since values inherited from the calling shell would hide the defaults.
    unsetVariable(Config::configVariable);
    unsetVariable(Config::logVariable);
    auto config = Config::fromEnvironment(error);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(config->name, "Kelvo boot");
    EXPECT_EQ(config->log, "");

    // Both name a transcript file; the variable made for it wins over the log key.
    setVariable(Config::configVariable, "name=Kelvo;log=ignored.jsonl");
    setVariable(Config::logVariable, "/tmp/pedal.jsonl");
    config = Config::fromEnvironment(error);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(config->name, "Kelvo");
    EXPECT_EQ(config->log, "/tmp/pedal.jsonl");

    setVariable(Config::configVariable, "speed=11");
    EXPECT_FALSE(Config::fromEnvironment(error).has_value());
    EXPECT_TRUE(error.contains("speed"));

    // The second pedal's pair of variables, apart from the first's.
    setVariable(Config::secondConfigVariable, "name=Kelvo;old_svn=1550");
    setVariable(Config::secondLogVariable, "/tmp/second.jsonl");
    // The first pair still holds speed=11, which was just refused, so success here shows that the
    // first pair is not read.
    config = Config::fromEnvironment(error, Config::secondConfigVariable, Config::secondLogVariable);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(config->name, "Kelvo");
    EXPECT_EQ(config->oldSvn, 1550);
    EXPECT_EQ(config->log, "/tmp/second.jsonl");

    // Later tests in this process would otherwise inherit these settings.
    unsetVariable(Config::configVariable);
    unsetVariable(Config::logVariable);
    unsetVariable(Config::secondConfigVariable);
    unsetVariable(Config::secondLogVariable);
}

} // namespace
