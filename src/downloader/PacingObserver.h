#pragma once

#include "Clock.h"

namespace downloader
{

// When the worker sent one data message, posted its progress and waited out
// its pause, on a high-resolution clock.
struct DataMessageTimes
{
    Clock::time_point sendStart;  // the link's sendBytes was called
    Clock::time_point sent;       // it returned: the pedal's pause begins
    Clock::time_point posted;     // the progress was posted
    Clock::time_point deadline;   // when the pause's wait was to end
    Clock::time_point woken;      // when it returned
};

// Told of each data message of a transfer, so that a benchmark can see where
// the worker's time goes. The program itself has none.
class PacingObserver
{
public:
    virtual ~PacingObserver() = default;

    // On the worker, after the message's pause: it must return at once.
    virtual void dataMessageSent(const DataMessageTimes& times) = 0;
};

} // namespace downloader
