/*
 * Runs two timed waits on a thread of its own, either of which the destructor cuts short.
 */
#include "Watchdog.h"

#include "EndProcess.h"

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
    // With -1 this waits without limit, so run() cannot outlive the members it reads.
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
    endProcessNow(exitCode());
}

} // namespace app
