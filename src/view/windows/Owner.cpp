#include "view/Owner.h"

#include <windows.h>

namespace view
{

void setOwner(juce::Component& window, juce::Component& owner)
{
    auto* windowPeer = window.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (windowPeer == nullptr || ownerPeer == nullptr)
        return;

    // An owned window: above its owner, minimised and closed with it.
    SetWindowLongPtrW(static_cast<HWND>(windowPeer->getNativeHandle()), GWLP_HWNDPARENT,
                      reinterpret_cast<LONG_PTR>(ownerPeer->getNativeHandle()));
}

} // namespace view
