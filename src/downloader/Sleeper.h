#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace downloader
{

// Sleeps until a point on the steady clock, to the clock's resolution rather
// than in whole milliseconds from the call, unless stopped.
class Sleeper
{
public:
    using Clock = std::chrono::steady_clock;

    // True once the deadline has passed, never before it; false as soon as stopped.
    bool sleepUntil(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Looped: a wake-up may come early, whatever the library promises.
        while (! stopped && Clock::now() < deadline)
            condition.wait_until(lock, deadline);
        return ! stopped;
    }

    // From any thread, for good: every sleep, current or later, ends at once.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopped = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool stopped = false;
};

} // namespace downloader
