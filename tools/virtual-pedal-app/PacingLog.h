#pragma once

#include "downloader/PacingObserver.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace virtualpedal
{

// Keeps the worker's times for every data message, with the pedal's share of
// each send, and writes them when destroyed, after the threads' tallies of
// each other's work (GuestTime): one JSON object a line, for bench.sh.
class PacingLog final : public downloader::PacingObserver
{
public:
    explicit PacingLog(const juce::File& file);
    // Writes the file: by then every thread of the program has ended.
    ~PacingLog() override;

    void dataMessageSent(const downloader::DataMessageTimes& times) override;

private:
    struct Entry
    {
        downloader::DataMessageTimes times;
        // The pedal's receiving on the worker so far, wall time: what it took
        // of this message's send is the step from the entry before.
        std::int64_t pedalWallNs;
    };

    const juce::File file;
    std::vector<Entry> entries;
};

} // namespace virtualpedal
