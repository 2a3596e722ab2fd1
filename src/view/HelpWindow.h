#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

class HelpContent;

// The background of both windows.
inline const juce::Colour windowBackground { 0xffeff2f3 };

// A window that shows the help text. Closing only hides it: the main window
// deletes it when a newer one replaces it, or when the main window goes.
class HelpWindow final : public juce::DocumentWindow
{
public:
    explicit HelpWindow(juce::String helpText);
    ~HelpWindow() override;

    void closeButtonPressed() override;

private:
    std::unique_ptr<HelpContent> content;
};

} // namespace view
