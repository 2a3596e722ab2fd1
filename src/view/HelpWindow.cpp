#include "HelpWindow.h"

#include "HelpContent.h"
#include "Owner.h"

namespace view
{

HelpWindow::HelpWindow(juce::String helpText, juce::Component& owner)
    // Added to the desktop below, once this class's style flags count.
    : juce::DocumentWindow({}, windowBackground, juce::DocumentWindow::closeButton, false),
      content(std::make_unique<HelpContent>(std::move(helpText)))
{
    addToDesktop();
    setOwner(*this, owner);
    setResizable(true, false);
    // The content is ours to delete; the window only shows it.
    setContentNonOwned(content.get(), false);
    centreWithSize(550, 400);
    setName("Firmware Update Help");
    setTitle(getName());
    setVisible(true);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::closeButtonPressed()
{
    setVisible(false);
}

bool HelpWindow::keyPressed(const juce::KeyPress& key)
{
    if (! key.isKeyCode(juce::KeyPress::escapeKey))
        return juce::DocumentWindow::keyPressed(key);
    closeButtonPressed();
    return true;
}

int HelpWindow::getDesktopWindowStyleFlags() const
{
    return juce::DocumentWindow::getDesktopWindowStyleFlags() & ~juce::ComponentPeer::windowAppearsOnTaskbar;
}

} // namespace view
