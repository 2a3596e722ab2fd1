#include "view/Owner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace view
{

namespace
{
::Window xWindowOf(void* handle)
{
    return static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(handle));
}
} // namespace

void setNativeOwner(void* window, void* owner)
{
    // A connection of our own: window ids are the server's, and JUCE does not
    // share its connection. The window manager reads the hint (WM_TRANSIENT_FOR).
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSetTransientForHint(display, xWindowOf(window), xWindowOf(owner));
    XCloseDisplay(display);
}

} // namespace view
