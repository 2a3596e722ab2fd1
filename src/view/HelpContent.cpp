/*
 * Makes the editor in the initialiser list, before anything can resize the component, and refits
 * it in resized().
 */
#include "HelpContent.h"

namespace view
{

HelpContent::HelpContent(juce::String helpText) : editor(std::make_unique<juce::TextEditor>())
{
    addAndMakeVisible(*editor);
    editor->setMultiLine(true);
    editor->setReadOnly(true);
    editor->setText(helpText);
}

void HelpContent::resized()
{
    editor->setBounds(getLocalBounds());
}

} // namespace view
