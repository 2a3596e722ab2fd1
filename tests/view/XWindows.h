#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view_testing
{

// The window named by the window's WM_TRANSIENT_FOR, as a window manager reads
// it, as a JUCE native handle; null when it names none. Both must be on the desktop.
void* transientOwnerOf(juce::Component& window);

// The icon that the window gives the desktop (_NET_WM_ICON), as an image;
// invalid when it gives none.
juce::Image iconOf(juce::Component& window);

// The window's size on the X server, in its pixels.
juce::Rectangle<int> xSizeOf(juce::Component& window);

// Sets the X server's resources (the root window's RESOURCE_MANAGER), as
// xrdb does; an empty text removes them.
void setXResources(const juce::String& resources);

} // namespace view_testing
