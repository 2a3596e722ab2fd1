#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// A text button for the keyboard as much as for the mouse: Space presses it
// as Return does, and a ring that cannot be missed shows that it has the
// keyboard focus (the look-and-feel's own mark is a shade of its colour).
class Button final : public juce::TextButton
{
public:
    Button(const juce::String& text, const juce::String& tooltip);

    bool keyPressed(const juce::KeyPress& key) override;

    // The ring's colour: dark, against the light buttons and window.
    static inline const juce::Colour focusColour { 0xff0b4f9c };

private:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace view
