#include "Watchdog.h"

#include <cstdlib>

namespace app
{

Watchdog::Watchdog(int bound, int grace, std::function<void()> askForAnEnd, ExitCode code)
    : juce::Thread("Watchdog"), boundMs(bound), graceMs(grace), askToEnd(std::move(askForAnEnd)), exitCode(code)
{
    startThread();
}

Watchdog::~Watchdog()
{
    signalThreadShouldExit();
    notify();
    stopThread(-1);
}

void Watchdog::run()
{
    wait(boundMs);
    if (threadShouldExit())
        return;
    if (askToEnd)
        askToEnd();

    wait(graceMs);
    if (threadShouldExit())
        return;
    // No destructor, no atexit handler: either could wait for the stuck thread.
    std::_Exit(exitCode());
}

} // namespace app
