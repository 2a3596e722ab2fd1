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

namespace
{
// The answers; closing the question any other way (Escape) keeps updating.
constexpr int keepUpdating = 0;
constexpr int stopAndClose = 1;
} // namespace

void MainUI::processMessage(message::BaseMessage& message)
{
    if (message.type == message::code(message::MessageType::CloseConfirmRequest))
    {
        if (static_cast<message::CloseConfirmRequest&>(message).value)
            askWhetherToClose();
        else
            closeQuestion.reset();
        return;
    }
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

void MainUI::askWhetherToClose()
{
    if (closeQuestion != nullptr)
    {
        closeQuestion->toFront(true);
        return;
    }

    closeQuestion = std::make_unique<juce::AlertWindow>(
        "Stop the update?",
        "The firmware is being written to the pedal. If you close now, the pedal has no working firmware until "
        "it is updated again.",
        juce::MessageBoxIconType::NoIcon, this);
    // Return, like Escape, keeps updating: stopping takes a deliberate click.
    closeQuestion->addButton("Keep updating", keepUpdating, juce::KeyPress(juce::KeyPress::returnKey));
    closeQuestion->addButton("Stop and close", stopAndClose);
    const auto answered = [window = SafePointer<MainUI>(this),
                           question = SafePointer<juce::AlertWindow>(closeQuestion.get())](int answer) {
        if (window != nullptr)
            window->closeQuestionAnswered(question.getComponent(), answer);
    };
    closeQuestion->enterModalState(true, juce::ModalCallbackFunction::create(answered), false);
}

void MainUI::closeQuestionAnswered(juce::AlertWindow* question, int answer)
{
    // A question withdrawn meanwhile has gone already, and another may stand in its place.
    if (question == nullptr || question != closeQuestion.get())
        return;
    closeQuestion.reset();
    if (answer == stopAndClose)
        sendToController(new message::ConfirmedCloseRequest());
}

} // namespace view
