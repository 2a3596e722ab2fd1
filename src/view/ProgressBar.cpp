#include "ProgressBar.h"

#include <cmath>

namespace view
{

ProgressBar::ProgressBar(double& boundValue) : juce::ProgressBar(boundValue), value(boundValue), shown(boundValue) {}

void ProgressBar::paint(juce::Graphics& g)
{
    // The largest value that the look-and-feel still draws as a bar fills every pixel of it.
    const double full = std::nextafter(1.0, 0.0);
    const auto text = shown >= 0.0 && shown <= 1.0 ? juce::String(juce::roundToInt(shown * 100.0)) + "%" : juce::String();
    getLookAndFeel().drawProgressBar(g, *this, getWidth(), getHeight(), juce::jlimit(0.0, full, shown), text);
}

void ProgressBar::refresh()
{
    if (shown == value)
        return;
    shown = value;
    repaint();
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

} // namespace view
