#include "Sleeper.h"

namespace downloader
{

bool Sleeper::sleepUntil(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Looped: a wake-up may come early, whatever the library promises.
    while (! stopped && Clock::now() < deadline)
        condition.wait_until(lock, deadline);
    return ! stopped;
}

void Sleeper::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
    }
    condition.notify_all();
}

} // namespace downloader
