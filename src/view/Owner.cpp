/*
 * Resolves both components to native handles for the platform's setNativeOwner.
 */
#include "Owner.h"

namespace view
{

void setOwner(juce::Component& window, juce::Component& owner)
{
    auto* windowPeer = window.getPeer();
    auto* ownerPeer = owner.getPeer();
    // If either has no peer, nothing is tied.
    if (windowPeer != nullptr && ownerPeer != nullptr)
        setNativeOwner(windowPeer->getNativeHandle(), ownerPeer->getNativeHandle());
}

} // namespace view
