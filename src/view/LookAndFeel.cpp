#include "LookAndFeel.h"

#include <cmath>

namespace view
{

void LookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                  const juce::String& textToShow)
{
    // The largest value that JUCE still draws as a bar fills every pixel of it.
    const double full = std::nextafter(1.0, 0.0);
    juce::LookAndFeel_V3::drawProgressBar(g, bar, width, height, progress >= 1.0 ? full : progress, textToShow);
}

} // namespace view
