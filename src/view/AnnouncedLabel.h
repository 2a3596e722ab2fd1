#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// A label whose every new text is announced to a screen reader, wherever in
// the panel it is set: for the status line, whose changes a person who cannot
// see the window must still hear.
class AnnouncedLabel final : public juce::Label
{
private:
    void textWasChanged() override;
};

} // namespace view
