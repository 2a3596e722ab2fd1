/*
 * Collects one entry per data message in memory and turns them into JSON lines only in the
 * destructor, so no file work happens between sends.
 */
#include "PacingLog.h"

#include "virtual-pedal/GuestTime.h"

namespace virtualpedal
{

PacingLog::PacingLog(const juce::File& logFile) : file(logFile)
{
    // Room for a whole image, so that the worker's loop does not allocate.
    entries.reserve(4096);
}

PacingLog::~PacingLog()
{
    juce::String lines;
    if (! entries.empty())
    {
        // Every time is written in milliseconds after the first message's sendStart, so the first
        // line starts at 0.
        const auto origin = entries.front().times.sendStart;
        const auto ms = [origin](downloader::Clock::time_point t) {
            return juce::String(std::chrono::duration<double, std::milli>(t - origin).count(), 4);
        };
        for (const auto& e : entries)
            lines << "{\"sendStart\":" << ms(e.times.sendStart) << ",\"sent\":" << ms(e.times.sent)
                  << ",\"posted\":" << ms(e.times.posted) << ",\"deadline\":" << ms(e.times.deadline)
                  << ",\"woken\":" << ms(e.times.woken) << ",\"pedalMs\":" << juce::String(e.pedalWallNs / 1e6, 4)
                  << "}\n";
    }
    file.replaceWithText(lines + GuestTime::report());
}

void PacingLog::dataMessageSent(const downloader::DataMessageTimes& times)
{
    // The tally belongs to the calling thread and keeps growing: 3 ms, then 5 ms, means the second
    // message took 2 ms.
    entries.push_back({ times, GuestTime::onThisThread(GuestTime::Kind::pedal).wallNs });
}

} // namespace virtualpedal
