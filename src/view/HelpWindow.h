#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

class HelpContent;

// The background of both windows.
inline const juce::Colour windowBackground { 0xffeff2f3 };

// A window that shows the help text, tied for the desktop to the window it
// helps with: above it, without a task-bar entry of its own. Closing, by its
// button or by Escape, only hides it: the main window deletes it when a newer
// one replaces it, or when the main window goes.
class HelpWindow final : public juce::DocumentWindow
{
public:
    // The owner must be on the desktop.
    HelpWindow(juce::String helpText, juce::Component& owner);
    ~HelpWindow() override;

    void closeButtonPressed() override;
    bool keyPressed(const juce::KeyPress& key) override;
    int getDesktopWindowStyleFlags() const override;

private:
    std::unique_ptr<HelpContent> content;
};

} // namespace view
