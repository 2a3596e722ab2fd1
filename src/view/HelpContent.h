#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

// The help window's content: the help text in a read-only, word-wrapped
// editor that fills it.
class HelpContent final : public juce::Component
{
public:
    explicit HelpContent(juce::String helpText);

    void resized() override;

private:
    std::unique_ptr<juce::TextEditor> editor;
};

} // namespace view
