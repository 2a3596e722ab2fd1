/*
 * Space and Return take the mouse's click path, and the focus ring is painted over the base's
 * drawing.
 */
#include "Button.h"

namespace view
{

Button::Button(const juce::String& text, const juce::String& tooltip) : juce::TextButton(text, tooltip) {}

bool Button::keyPressed(const juce::KeyPress& key)
{
    // Disabled, it leaves the key unconsumed.
    if (isEnabled() && (key.isKeyCode(juce::KeyPress::spaceKey) || key.isKeyCode(juce::KeyPress::returnKey)))
    {
        triggerClick();
        return true;
    }
    return false;
}

void Button::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton(g, highlighted, down);
    if (hasKeyboardFocus(false))
    {
        // Inset by 1.5, the 2-pixel stroke covers 0.5 to 2.5 pixels from the edge, unclipped.
        g.setColour(focusColour);
        g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(1.5f), 3.0f, 2.0f);
    }
}

} // namespace view
