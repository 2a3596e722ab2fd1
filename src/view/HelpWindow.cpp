#include "HelpWindow.h"

#include "HelpContent.h"

namespace view
{

HelpWindow::HelpWindow(juce::String helpText)
    : juce::DocumentWindow({}, windowBackground, juce::DocumentWindow::closeButton, true),
      content(std::make_unique<HelpContent>(std::move(helpText)))
{
    setResizable(true, false);
    // The content is ours to delete; the window only shows it.
    setContentNonOwned(content.get(), false);
    centreWithSize(550, 400);
    setName("Firmware Update Help");
    setVisible(true);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::closeButtonPressed()
{
    setVisible(false);
}

} // namespace view
