#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace app
{

// Bounds an end that may never come. When the bound has passed it asks once
// for an orderly end (if it has a way to ask); if the process is still there
// after the grace (a thread stuck in a call that never returns can be neither
// joined nor killed), it ends the process, from its own thread, with the exit
// code as it is at that moment.
class Watchdog final : private juce::Thread
{
public:
    using ExitCode = std::function<int()>;

    Watchdog(int boundMs, int graceMs, std::function<void()> askToEnd, ExitCode exitCode);
    // Disarms it at once, whatever phase it is in.
    ~Watchdog() override;

private:
    void run() override;

    const int boundMs;
    const int graceMs;
    const std::function<void()> askToEnd;
    const ExitCode exitCode;
};

} // namespace app
