#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace virtualpedal
{

// What the pedal received, sent and went through, in order; kept in memory
// and, when a file is given, written to it as one JSON object a line.
class Transcript
{
public:
    struct Event
    {
        double t = 0.0;       // milliseconds since the pedal was created
        juce::String dir;     // "in", "out", "state", or "lost" (sent to a connection that had gone)
        juce::String kind;    // "probe", "ack", "start", "data", "end", "svn-query", "svn-reply",
                              // "noise-<kind>", "other", "gone", "back", "plugged", "free",
                              // "stalled" or "flashed"
        std::optional<int> index;
        std::optional<int> count;
        std::optional<int> len;  // bytes on the wire, F0 and F7 included
        std::optional<bool> ok;  // data: intact and in sequence; flashed: the whole stream

        juce::String toJson() const;
        static std::optional<Event> fromJson(const juce::String& line);
    };

    // An empty path keeps the transcript in memory only.
    explicit Transcript(const juce::String& logPath);

    void add(const Event& event);
    std::vector<Event> events() const;

    // A transcript file as written above; lines that are no event are skipped.
    static std::vector<Event> read(const juce::File& file);

private:
    mutable std::mutex lock;
    std::vector<Event> list;
    std::unique_ptr<juce::FileOutputStream> file;
};

} // namespace virtualpedal
