#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// Tells the desktop that a window belongs to another one, as a dialog to its
// main window: it stays above its owner and goes with it. JUCE has no call for
// it (a parent's native handle given to addToDesktop embeds the window in its
// parent). Both windows must be on the desktop.
void setOwner(juce::Component& window, juce::Component& owner);

// The platform's part, on the windows' native handles: each platform's room defines it.
void setNativeOwner(void* window, void* owner);

} // namespace view
