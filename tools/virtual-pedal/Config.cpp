#include "Config.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace virtualpedal
{

namespace
{

constexpr int maxDelayMs = 600000;
// Data messages carry a 16-bit index, so no stream is longer.
constexpr int maxDataMessages = 65535;

// noiseList searches this table and the error text for a bad kind is built from it, so a kind left
// out here cannot be configured, even if nameOf knows it.
constexpr Config::Noise noiseKinds[] = { Config::Noise::model, Config::Noise::maker, Config::Noise::notes,
                                         Config::Noise::controllers, Config::Noise::ack, Config::Noise::status };

// Both bounds are inclusive. A single leading minus is allowed, but a plus sign, a lone "-", inner
// spaces and decimals give nothing.
std::optional<std::int64_t> wholeNumber(const juce::String& value, std::int64_t min, std::int64_t max)
{
    const auto digits = value.startsWithChar('-') ? value.substring(1) : value;
    // Eleven digits or fewer cannot overflow a 64-bit value, so the range check below is exact.
    if (digits.isEmpty() || digits.length() > 11 || ! digits.containsOnly("0123456789"))
        return std::nullopt;

    const auto number = value.getLargeIntValue();
    if (number < min || number > max)
        return std::nullopt;
    return number;
}

// Only the exact texts "0" and "1" count; "true" or "01" gives nothing.
std::optional<bool> flag(const juce::String& value)
{
    if (value == "0" || value == "1")
        return value == "1";
    return std::nullopt;
}

std::optional<Config::Reply> replyKind(const juce::String& value)
{
    if (value == "ok")
        return Config::Reply::ok;
    if (value == "none")
        return Config::Reply::none;
    // The enumerator is spelled differently from the text because short is a C++ keyword.
    if (value == "short")
        return Config::Reply::brief;
    return std::nullopt;
}

// An empty value is a valid empty list, unlike an empty name between commas: "A, B" gives "A" and
// "B", while "A,,B" or "A," is refused.
std::optional<juce::StringArray> portNames(const juce::String& value)
{
    juce::StringArray names;
    if (value.isEmpty())
        return names;

    for (const auto& name : juce::StringArray::fromTokens(value, ",", ""))
    {
        if (name.trim().isEmpty())
            return std::nullopt;
        names.add(name.trim());
    }
    return names;
}

// Kinds keep the order they were given in, and a kind given twice is listed twice. An empty entry,
// as in "ack,", matches no name and fails the whole list.
std::optional<std::vector<Config::Noise>> noiseList(const juce::String& value)
{
    std::vector<Config::Noise> kinds;
    if (value.isEmpty())
        return kinds;

    for (const auto& name : juce::StringArray::fromTokens(value, ",", ""))
    {
        const auto known = std::find_if(std::begin(noiseKinds), std::end(noiseKinds),
                                        [&name](Config::Noise kind) { return Config::nameOf(kind) == name.trim(); });
        if (known == std::end(noiseKinds))
            return std::nullopt;
        kinds.push_back(*known);
    }
    return kinds;
}

// Sets one key. Returns nothing for an unknown key, what was expected when the
// value does not fit, or an empty string.
std::optional<juce::String> apply(Config& config, const juce::String& key, const juce::String& value)
{
    const auto delay = [&value](int& field) -> juce::String {
        const auto number = wholeNumber(value, 0, maxDelayMs);
        if (! number)
            return "a whole number of milliseconds from 0 to " + juce::String(maxDelayMs);
        field = static_cast<int>(*number);
        return {};
    };
    const auto laterDelay = [&delay](std::optional<int>& field) -> juce::String {
        int ms = 0;
        const auto expected = delay(ms);
        if (expected.isEmpty())
            field = ms;
        return expected;
    };
    const auto dataMessages = [&value](int least, std::optional<int>& field) -> juce::String {
        const auto number = wholeNumber(value, least, maxDataMessages);
        if (! number)
            return "a number of data messages from " + juce::String(least) + " to " + juce::String(maxDataMessages);
        field = static_cast<int>(*number);
        return {};
    };
    const auto svnNumber = [&value](std::int32_t& field) -> juce::String {
        const auto number = wholeNumber(value, std::numeric_limits<std::int32_t>::min(),
                                        std::numeric_limits<std::int32_t>::max());
        if (! number)
            return "a 32-bit whole number";
        field = static_cast<std::int32_t>(*number);
        return {};
    };
    const auto onOff = [&value](bool& field) -> juce::String {
        const auto parsed = flag(value);
        if (! parsed)
            return "0 or 1";
        field = *parsed;
        return {};
    };
    const auto portName = [&value](juce::String& field) -> juce::String {
        if (value.isEmpty())
            return "a port name";
        field = value;
        return {};
    };

    if (key == "ports")
    {
        const auto names = portNames(value);
        if (! names)
            return "port names separated by commas, none of them empty";
        config.ports = *names;
        return juce::String();
    }
    if (key == "through")
        return portName(config.through);
    if (key == "name")
        return portName(config.name);
    if (key == "present")
        return onOff(config.present);
    if (key == "ack_ms")
        return delay(config.ackMs);
    if (key == "reply_ms")
        return laterDelay(config.replyMs);
    if (key == "restart_ms")
        return delay(config.restartMs);
    if (key == "back")
        return onOff(config.back);
    if (key == "back_name")
        return portName(config.backName);
    if (key == "svn")
        return svnNumber(config.svn);
    if (key == "old_svn")
        return svnNumber(config.oldSvn);
    if (key == "reply")
    {
        const auto kind = replyKind(value);
        if (! kind)
            return "ok, none or short";
        config.reply = *kind;
        return juce::String();
    }
    if (key == "min_gap_ms")
        return delay(config.minGapMs);
    if (key == "unplug_after")
        return dataMessages(1, config.unplugAfter);
    if (key == "stall_after")
        return dataMessages(0, config.stallAfter);
    if (key == "stall_at_close")
        return onOff(config.stallAtClose);
    if (key == "replug_ms")
        return laterDelay(config.replugMs);
    if (key == "plug_ms")
        return laterDelay(config.plugMs);
    if (key == "unplug_ms")
        return laterDelay(config.unplugMs);
    if (key == "busy")
        return onOff(config.busy);
    if (key == "busy_ms")
        return laterDelay(config.busyMs);
    if (key == "noise" || key == "query_noise")
    {
        const auto kinds = noiseList(value);
        if (! kinds)
        {
            juce::StringArray names;
            for (const auto kind : noiseKinds)
                names.add(Config::nameOf(kind));
            return "noise kinds separated by commas, each one of " + names.joinIntoString(", ");
        }
        (key == "noise" ? config.noise : config.queryNoise) = *kinds;
        return juce::String();
    }
    if (key == "log")
    {
        if (value.isEmpty())
            return "a file path";
        config.log = value;
        return juce::String();
    }
    return std::nullopt;
}

} // namespace

std::optional<Config> Config::parse(const juce::String& text, juce::String& error)
{
    Config config;
    juce::StringArray seen;

    for (const auto& rawItem : juce::StringArray::fromTokens(text, ";", ""))
    {
        const auto item = rawItem.trim();
        if (item.isEmpty())
            continue;

        if (! item.containsChar('='))
        {
            error = "virtual pedal: \"" + item + "\" is not key=value";
            return std::nullopt;
        }
        const auto key = item.upToFirstOccurrenceOf("=", false, false).trim();
        const auto value = item.fromFirstOccurrenceOf("=", false, false).trim();

        if (seen.contains(key))
        {
            error = "virtual pedal: key \"" + key + "\" given twice";
            return std::nullopt;
        }
        const auto expected = apply(config, key, value);
        if (! expected)
        {
            error = "virtual pedal: unknown key \"" + key + "\"";
            return std::nullopt;
        }
        if (expected->isNotEmpty())
        {
            error = "virtual pedal: bad value \"" + value + "\" for " + key + ": expected " + *expected;
            return std::nullopt;
        }
        seen.add(key);
    }
    return config;
}

// These names are also the spelling that noiseList accepts, so changing one changes what users
// must write. With no default case, a compiler can warn when a new kind has no name here.
juce::String Config::nameOf(Noise kind)
{
    switch (kind)
    {
        case Noise::model: return "model";
        case Noise::maker: return "maker";
        case Noise::notes: return "notes";
        case Noise::controllers: return "controllers";
        case Noise::ack: return "ack";
        case Noise::status: return "status";
    }
    return {};
}

std::optional<Config> Config::fromEnvironment(juce::String& error, const char* variable,
                                              const char* logFileVariable)
{
    // An unset variable reads as empty text, which parses to the defaults and is no error.
    auto config = parse(juce::SystemStats::getEnvironmentVariable(variable, {}), error);
    if (! config)
        return std::nullopt;

    const auto logPath = juce::SystemStats::getEnvironmentVariable(logFileVariable, {});
    // A path from this variable wins over the log key in the text; when it is unset or empty, the
    // key's value stays.
    if (logPath.isNotEmpty())
        config->log = logPath;
    return config;
}

} // namespace virtualpedal
