#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// The program's icon, drawn at size x size pixels for a window's peer, so that
// the task bar and the window switcher show it rather than JUCE's own.
juce::Image programIcon(int size);

} // namespace view
