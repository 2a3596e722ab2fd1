#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace app
{

// Bounds a run that nobody watches. When the bound has passed it asks once
// for an orderly end; if the process is still there after the grace (a thread
// stuck in a call that never returns can be neither joined nor killed), it
// ends the process with the exit code, from its own thread.
class Watchdog final : private juce::Thread
{
public:
    Watchdog(int boundMs, int graceMs, std::function<void()> askToEnd, int exitCode);
    // Disarms it at once, whatever phase it is in.
    ~Watchdog() override;

private:
    void run() override;

    const int boundMs;
    const int graceMs;
    const std::function<void()> askToEnd;
    const int exitCode;
};

} // namespace app
