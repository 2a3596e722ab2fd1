#include "XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace view_testing
{

void* transientOwnerOf(juce::Component& window)
{
    auto* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    ::Window owner = 0;
    const auto handle = static_cast<::Window>(reinterpret_cast<juce::pointer_sized_uint>(window.getPeer()->getNativeHandle()));
    const bool named = XGetTransientForHint(display, handle, &owner) != 0;
    XCloseDisplay(display);
    return named ? reinterpret_cast<void*>(static_cast<juce::pointer_sized_uint>(owner)) : nullptr;
}

} // namespace view_testing
