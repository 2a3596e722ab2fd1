#include "view/Owner.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace view
{

void setOwner(juce::Component& window, juce::Component& owner)
{
    auto* windowPeer = window.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (windowPeer == nullptr || ownerPeer == nullptr)
        return;

    // A connection of our own: window ids are the server's, and JUCE does not
    // share its connection. The hint is read by the window manager (WM_TRANSIENT_FOR).
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XSetTransientForHint(display, static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(windowPeer->getNativeHandle())),
                         static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(ownerPeer->getNativeHandle())));
    XCloseDisplay(display);
}

} // namespace view
