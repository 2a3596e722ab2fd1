#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace virtualpedal
{

// How the virtual pedal behaves, from one "key=value;key=value" string in
// which every key is optional.
struct Config
{
    enum class Reply
    {
        ok,    // answers the SVN query with the whole number
        none,  // never answers it
        brief  // answers with fewer packed bytes than a number needs
    };

    // Messages the pedal sends unasked. The SysEx kinds carry a decoy number,
    // packed as in an SVN reply, so that one taken for the reply shows.
    enum class Noise
    {
        model,        // its header with another model id
        maker,        // its header with another manufacturer id
        notes,        // a note on
        controllers,  // a controller change
        ack,          // a probe acknowledgement nobody asked for
        status        // its own header with a command that is neither acknowledgement nor reply
    };

    juce::String through;             // a through port pair, listed first, that echoes what it is sent; none when empty
    juce::StringArray ports;          // other port pairs, listed before the pedal's; they never answer
    juce::String name { "Kelvo boot" };
    bool present = true;              // plugged in at the start
    std::optional<int> plugMs;        // absent at the start and plugged in this long after; never when unset
    std::optional<int> unplugMs;      // unplugged this long after the start, whatever it is doing
    bool busy = false;                // its pair is listed but held by another program, so it cannot be opened
    std::optional<int> busyMs;        // with busy: the other program lets go this long after the start
    int ackMs = 5;                    // delay of every answer: acknowledgement and SVN reply
    std::optional<int> replyMs;       // of the SVN reply alone, when set
    int restartMs = 1000;             // how long its ports are gone after the firmware end message
    bool back = true;                 // whether they come back after that
    juce::String backName { "Kelvo" }; // their name when they come back: in normal mode, as the pedal does
    std::int32_t svn = 1550;          // reported after a complete, intact update
    std::int32_t oldSvn = 1500;       // reported otherwise
    Reply reply = Reply::ok;
    int minGapMs = 35;                // a data message sooner than this after the previous one is lost
    std::optional<int> unplugAfter;   // data messages after which its ports vanish
    std::optional<int> replugMs;      // plugged in again in boot mode this long after an unplug; never when unset
    std::optional<int> stallAfter;    // data messages after which a send to it never returns
    bool stallAtClose = false;        // closing an input opened on its port never returns
    std::vector<Noise> noise;         // sent after every data message and after every SVN reply
    std::vector<Noise> queryNoise;    // sent between an SVN query and its reply
    juce::String log;                 // transcript file (JSON lines); none when empty

    // Every key optional; an unknown key, a key given twice or a malformed
    // value gives no config and an error that names it.
    static std::optional<Config> parse(const juce::String& text, juce::String& error);

    // From the environment: the string in VIRTUAL_PEDAL (defaults when unset),
    // and the transcript file in VIRTUAL_PEDAL_LOG, which takes precedence over
    // "log"; or the second pedal's, from the variables named.
    static std::optional<Config> fromEnvironment(juce::String& error, const char* variable = configVariable,
                                                 const char* logFileVariable = logVariable);

    // The name of a noise kind, as the configuration and the transcript give it.
    static juce::String nameOf(Noise kind);

    static constexpr const char* configVariable = "VIRTUAL_PEDAL";
    static constexpr const char* logVariable = "VIRTUAL_PEDAL_LOG";
    // A second pedal, whose pair is listed before the first one's, when this is set and not empty.
    static constexpr const char* secondConfigVariable = "VIRTUAL_PEDAL_SECOND";
    static constexpr const char* secondLogVariable = "VIRTUAL_PEDAL_SECOND_LOG";
};

} // namespace virtualpedal
