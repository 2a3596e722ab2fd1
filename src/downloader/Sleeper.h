#pragma once

#include "Clock.h"

#include <condition_variable>
#include <mutex>

namespace downloader
{

// Sleeps until a point on the steady clock, to the clock's resolution rather
// than in whole milliseconds from the call, unless stopped.
class Sleeper
{
public:
    // True once the deadline has passed, never before it; false as soon as stopped.
    bool sleepUntil(Clock::time_point deadline);

    // From any thread, for good: every sleep, current or later, ends at once.
    void stop();

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool stopped = false;
};

} // namespace downloader
