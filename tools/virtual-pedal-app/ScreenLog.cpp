#include "ScreenLog.h"

#include "virtual-pedal/GuestTime.h"

#include <algorithm>
#include <chrono>

namespace virtualpedal
{

namespace
{

// Each item of the window, in order; a button also with its bounds in the window, for a click.
void describe(const juce::Component& component, const juce::Component& window, juce::Array<juce::var>& items)
{
    if (! component.isVisible())
        return;

    auto item = std::make_unique<juce::DynamicObject>();
    if (auto* label = dynamic_cast<const juce::Label*>(&component))
    {
        item->setProperty("label", label->getText());
    }
    else if (auto* button = dynamic_cast<const juce::Button*>(&component))
    {
        item->setProperty("button", button->getButtonText());
        item->setProperty("enabled", button->isEnabled());
        item->setProperty("bounds", window.getLocalArea(button, button->getLocalBounds()).toString());
    }
    else if (auto* bar = dynamic_cast<const juce::ProgressBar*>(&component))
    {
        auto* handler = const_cast<juce::ProgressBar*>(bar)->getAccessibilityHandler();
        if (handler != nullptr && handler->getValueInterface() != nullptr)
            item->setProperty("progress", handler->getValueInterface()->getCurrentValue());
    }
    else if (auto* editor = dynamic_cast<const juce::TextEditor*>(&component))
    {
        item->setProperty("editor", editor->getText());
        item->setProperty("readOnly", editor->isReadOnly());
    }
    else
    {
        item.reset();
    }

    if (item != nullptr)
        items.add(juce::var(item.release()));

    for (auto* child : component.getChildren())
        describe(*child, window, items);
}

} // namespace

ScreenLog::ScreenLog(const juce::File& logFile)
    : file(logFile), startMs(juce::Time::getMillisecondCounterHiRes()), lastTickMs(startMs)
{
    // Empties what an earlier run left, since logScreen only appends.
    file.replaceWithText({});
    startTimer(periodMs);
    // Also a first look as soon as the message loop runs, so that the moment
    // the window appears is not rounded up to the timer's period.
    triggerAsyncUpdate();
}

ScreenLog::~ScreenLog()
{
    // Neither callback may still be pending when the members go.
    stopTimer();
    cancelPendingUpdate();
}

juce::String ScreenLog::describeScreen() const
{
    juce::Array<juce::var> windows;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent(i);
        if (window == nullptr || ! window->isVisible())
            continue;

        juce::Array<juce::var> items;
        describe(*window, *window, items);

        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty("title", window->getName());
        entry->setProperty("bounds", window->getScreenBounds().toString());
        entry->setProperty("items", items);
        windows.add(juce::var(entry.release()));
    }
    return juce::JSON::toString(juce::var(windows), true);
}

void ScreenLog::handleAsyncUpdate()
{
    const GuestTime::Scope logging(GuestTime::Kind::screenLog);
    // The message loop's first moment: blocks count from here. The start-up
    // before it (the window's creation) is what the window's own time shows.
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    logScreen();
}

void ScreenLog::timerCallback()
{
    // Its own time on the message thread, which a benchmark takes out of the updater's.
    const GuestTime::Scope logging(GuestTime::Kind::screenLog);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Ticks 180 ms apart with a 50 ms period make a stall of 130 ms. An early tick gives a
    // negative number, which the maximum drops.
    longestStallMs = std::max(longestStallMs, now - lastTickMs - periodMs);
    lastTickMs = now;
    logScreen();
}

void ScreenLog::logScreen()
{
    const auto screen = describeScreen();
    // lastScreen starts empty, so the first look is written even with no window open, as an empty
    // array.
    if (screen == lastScreen)
        return;

    lastScreen = screen;
    const auto t = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto epochMs = std::chrono::duration<double, std::milli>(sinceEpoch).count();
    file.appendText("{\"t\":" + juce::String(t, 1) + ",\"epochMs\":" + juce::String(epochMs, 3)
                    + ",\"stallMs\":" + juce::String(longestStallMs, 1) + ",\"windows\":" + screen + "}\n");
}

} // namespace virtualpedal
