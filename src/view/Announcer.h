#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace view
{

// Tells a person who uses a screen reader what has just changed, through the
// platform's accessibility bridge (JUCE has one on Windows and macOS; on
// Linux the call reaches none). One listener, when set, hears each
// announcement too: the tests, which have no bridge to ask. Message thread only.
class Announcer
{
public:
    using Listener = std::function<void(const juce::String&)>;

    static void announce(const juce::String& text);
    // Replaces the listener; an empty one removes it.
    static void setListener(Listener listener);
};

} // namespace view
