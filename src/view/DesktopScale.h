#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace view
{

// The size that the desktop asks windows to be drawn at, where JUCE does not
// follow it: on Linux JUCE reads the scale from XSETTINGS (and from GNOME's
// own settings) but neither Xft.dpi nor GDK_SCALE, so on a desktop that sets
// a high DPI only there the window stays half size. At scale 1 nothing changes.
class DesktopScale
{
public:
    // What the desktop says, as text where it says it; empty where it says nothing.
    struct Settings
    {
        juce::String gdkScale;    // GDK_SCALE: a whole factor, as GTK programs take it
        juce::String xResources;  // the X server's resources, whose Xft.dpi is the fonts' dots per inch
    };

    // Read from the desktop; each platform's room defines it. Empty on
    // Windows, whose scale JUCE follows itself.
    static Settings read();

    // The scale they ask for: GDK_SCALE when it is a whole number from 1,
    // else Xft.dpi / 96, else 1.
    static double askedBy(const Settings& settings);

    // What to scale the whole interface by, on top of the scale that JUCE
    // found for the display itself: only what it missed, and never smaller.
    static double beyond(double asked, double found);

    // Scales the whole interface as the desktop asks. Before the first window.
    static void follow();
};

} // namespace view
