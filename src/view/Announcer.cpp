/*
 * Posts text to the platform's screen reader, then to a listener if one is set.
 */
#include "Announcer.h"

namespace view
{

namespace
{
Announcer::Listener& listener()
{
    static Announcer::Listener one;
    return one;
}
} // namespace

void Announcer::announce(const juce::String& text)
{
    juce::AccessibilityHandler::postAnnouncement(text, juce::AccessibilityHandler::AnnouncementPriority::medium);
    if (listener())
        listener()(text);
}

void Announcer::setListener(Listener newListener)
{
    // One slot for the whole program: a new listener replaces the last.
    listener() = std::move(newListener);
}

} // namespace view
