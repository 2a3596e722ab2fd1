/*
 * Asks the X server directly about windows that JUCE has opened, so that tests see what the
 * desktop sees, not what JUCE holds in memory. Each query opens a display connection of its own,
 * turns the component into an X window id through its peer, and closes the connection before
 * returning. No connection is shared, and failures come back as null or empty values.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace view_testing
{

namespace
{
::Window handleOf(juce::Component& window)
{
    // The peer exists only while the component is on the desktop, so a window must be added there
    // first.
    return static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(window.getPeer()->getNativeHandle()));
}
} // namespace

void* transientOwnerOf(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    ::Window owner = 0;
    const bool named = XGetTransientForHint(display, handleOf(window), &owner) != 0;
    XCloseDisplay(display);
    return named ? reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(owner)) : nullptr;
}

juce::Image iconOf(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::Image icon;
    // Width, height, then a pixel (ARGB) each; Xlib gives 32-bit items as longs.
    if (XGetWindowProperty(display, handleOf(window), XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && format == 32 && count >= 2)
    {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        const auto width = static_cast<int>(items[0]), height = static_cast<int>(items[1]);
        // The server's data decides the size, so the count is checked before any pixel is read: 16
        // by 16 needs at least 258 items. Items after the first image are ignored.
        if (width > 0 && height > 0 && count >= 2 + static_cast<unsigned long>(width * height))
        {
            icon = juce::Image(juce::Image::ARGB, width, height, true);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    icon.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(items[2 + y * width + x])));
        }
    }
    // Xlib allocated this buffer, so it is freed even when the checks above rejected its contents.
    if (data != nullptr)
        XFree(data);
    XCloseDisplay(display);
    return icon;
}

juce::Rectangle<int> xSizeOf(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    XWindowAttributes attributes {};
    const bool got = XGetWindowAttributes(display, handleOf(window), &attributes) != 0;
    XCloseDisplay(display);
    return got ? juce::Rectangle<int>(attributes.width, attributes.height) : juce::Rectangle<int>();
}

void setXResources(const juce::String& resources)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    const auto root = DefaultRootWindow(display);
    if (resources.isEmpty())
        XDeleteProperty(display, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(display, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.toRawUTF8()),
                        static_cast<int>(resources.getNumBytesAsUTF8()));
    // Closing also flushes the queued property request to the server, so no separate XFlush is
    // needed.
    XCloseDisplay(display);
}

} // namespace view_testing
