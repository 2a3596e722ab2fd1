#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// JUCE's progress bar, except at the end of an update. JUCE takes a value of
// 1 or more for "busy, progress unknown": it draws a moving pattern and
// repaints 33 times a second for as long as the window is open, which tells
// the user that the finished update is still going and, on a slow machine,
// keeps the window too busy to close. Here such a value is a full bar, drawn
// once, and the bar repaints only when its value changes. Nor does it poll
// its value as JUCE's does, 33 times a second even in an idle window: its
// owner tells it of each new value.
class ProgressBar final : public juce::ProgressBar
{
public:
    // Shows the value it is bound to, as it is at each refresh.
    explicit ProgressBar(double& value);

    // Draws the bound value again if it changed since the last refresh.
    void refresh();

private:
    void paint(juce::Graphics& g) override;
    // Starts no timer, where the base's would.
    void visibilityChanged() override {}

    double& value;
    double shown;
};

} // namespace view
