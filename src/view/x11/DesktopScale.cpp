#include "view/DesktopScale.h"

#include <X11/Xlib.h>

namespace view
{

DesktopScale::Settings DesktopScale::read()
{
    Settings settings;
    settings.gdkScale = juce::SystemStats::getEnvironmentVariable("GDK_SCALE", {});
    // A connection of our own: JUCE does not share its connection, and reads no resources.
    if (auto* display = XOpenDisplay(nullptr))
    {
        if (const auto* resources = XResourceManagerString(display))
            settings.xResources = juce::String::fromUTF8(resources);
        XCloseDisplay(display);
    }
    return settings;
}

} // namespace view
