#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// JUCE's progress bar, except at the end of an update. JUCE takes a value of
// 1 or more for "busy, progress unknown": it draws a moving pattern and
// repaints 33 times a second for as long as the window is open, which tells
// the user that the finished update is still going and, on a slow machine,
// keeps the window too busy to close. Here such a value is a full bar, drawn
// once, and the bar repaints only when its value changes.
class ProgressBar final : public juce::ProgressBar
{
public:
    // Shows the value it is bound to, read on its own timer.
    explicit ProgressBar(double& value);

private:
    void paint(juce::Graphics& g) override;
    // Runs this bar's timer instead of the base's.
    void visibilityChanged() override;
    void refresh();

    class RefreshTimer final : public juce::Timer
    {
    public:
        explicit RefreshTimer(ProgressBar& bar) : bar(bar) {}
        void timerCallback() override { bar.refresh(); }

    private:
        ProgressBar& bar;
    };

    double& value;
    double shown;
    RefreshTimer refreshTimer { *this };
};

} // namespace view
