#include "MainUI.h"

#include "HelpWindow.h"
#include "Icon.h"
#include "Updater.h"
#include "message/Messages.h"

namespace view
{

MainUI::MainUI(message::Listener& controller)
    : ViewInterface(controller),
      juce::DocumentWindow("Firmware Updater", windowBackground, juce::DocumentWindow::closeButton, true),
      // Made once the window is on the desktop, so that the panel's
      // look-and-feel reaches the window too.
      updater(std::make_unique<Updater>(controller))
{
    setTitle(getName());
    // The focus goes to the first button when the window gets it, so that Tab
    // and Space work from the start; a window that takes the focus itself keeps it.
    setWantsKeyboardFocus(false);
    setResizable(true, false);
    // The panel is ours to delete; the window only shows it.
    setContentNonOwned(updater.get(), false);
    centreWithSize(width, height);
    setResizeLimits(width, height, width, height);
    // The peer's alone: the window's own setIcon would draw it in the title bar too.
    if (auto* peer = getPeer())
        peer->setIcon(programIcon(64));
    // Drawn once off screen before it shows: the first drawing loads the fonts
    // and their glyphs, tens of milliseconds, which on screen would hold up the
    // message thread while the window is up and cannot react.
    createComponentSnapshot(getLocalBounds());
    setVisible(true);
}

MainUI::~MainUI() = default;

void MainUI::processMessage(message::BaseMessage& message)
{
    if (message.type != message::code(message::MessageType::HelpResponse))
    {
        updater->sendMessage(&message);
        return;
    }

    // The new window is on screen before the one it replaces goes.
    const auto replaced = std::move(helpWindow);
    helpWindow = std::make_unique<HelpWindow>(static_cast<message::HelpResponse&>(message).text, *this);
}

void MainUI::closeButtonPressed()
{
    sendToController(new message::CloseRequest());
}

} // namespace view
