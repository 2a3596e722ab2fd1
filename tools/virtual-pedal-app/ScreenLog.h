#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace virtualpedal
{

// Writes what the program's windows show (titles, label texts, buttons and
// whether they are enabled, progress) as one JSON line each time it changes,
// so that tests driving the real program can read the screen as a person would.
// Each line carries `t`, milliseconds since the log started, and `epochMs`,
// the wall-clock time in milliseconds since 1970, which scripts compare with
// the moment they started the program, and `stallMs`, the longest time so far
// that the message thread was kept from its timer beyond the timer's period:
// how long the window could not react. Deleted with JUCE's other shutdown objects.
class ScreenLog final : private juce::Timer, private juce::AsyncUpdater, public juce::DeletedAtShutdown
{
public:
    explicit ScreenLog(const juce::File& file);
    ~ScreenLog() override;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void logScreen();
    juce::String describeScreen() const;

    static constexpr int periodMs = 50;

    juce::File file;
    juce::String lastScreen;
    const double startMs;
    double lastTickMs;
    double longestStallMs = 0.0;
};

} // namespace virtualpedal
