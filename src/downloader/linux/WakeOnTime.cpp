#include "downloader/WakeOnTime.h"

#include <sys/prctl.h>

namespace downloader
{

void wakeOnTime()
{
    // Linux lets an ordinary thread's timed wait end up to 50 µs late, to
    // gather wake-ups; 1 ns is the least slack it takes.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace downloader
