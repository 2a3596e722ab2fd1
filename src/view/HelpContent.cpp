#include "HelpContent.h"

namespace view
{

HelpContent::HelpContent(juce::String helpText) : editor(std::make_unique<juce::TextEditor>())
{
    addAndMakeVisible(*editor);
    editor->setMultiLine(true);
    editor->setReadOnly(true);
    editor->setText(helpText);
    // Read-only, a screen reader reads it as text, under this name.
    editor->setTitle("Help text");
}

void HelpContent::resized()
{
    editor->setBounds(getLocalBounds());
}

} // namespace view
