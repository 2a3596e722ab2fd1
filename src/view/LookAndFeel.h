#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// The whole interface's look: JUCE's third look-and-feel, except that a
// progress of 1 or more is a full bar. JUCE draws such a value as an endless
// busy animation, which would tell a user whose update has ended that it is
// still going.
class LookAndFeel final : public juce::LookAndFeel_V3
{
public:
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& textToShow) override;
};

} // namespace view
