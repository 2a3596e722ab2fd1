#include "Updater.h"

#include "message/Messages.h"

namespace view
{

namespace
{
const juce::String statusPrefix = "Status: ";
const juce::String devicePrefix = "Device: ";

std::unique_ptr<juce::Label> makeLabel(const juce::String& text)
{
    return std::make_unique<juce::Label>(juce::String(), text);
}
} // namespace

Updater::Updater(message::Listener& controller) : ViewInterface(controller)
{
    // Every component on the desktop, and every window made later, draws with it.
    juce::Desktop::getInstance().setDefaultLookAndFeel(&lookAndFeel);

    updateButton = std::make_unique<Button>("update", "click here to update the product");
    addAndMakeVisible(*updateButton);
    updateButton->addListener(this);
    // Square left corners where the progress bar meets the button.
    updateButton->setConnectedEdges(juce::Button::ConnectedOnLeft);

    titleLabel = makeLabel("This software updater will update your Firmware");
    addAndMakeVisible(*titleLabel);

    progressBar = std::make_unique<ProgressBar>(progressValue);
    addAndMakeVisible(*progressBar);
    progressBar->setColour(juce::ProgressBar::backgroundColourId, juce::Colours::white);
    // A screen reader names it so; the label above it is a picture of the name.
    progressBar->setTitle("Update progress");

    // Attaching adds the label to this panel and keeps it above the bar, as wide as the bar.
    progressLabel = makeLabel("Update progress:");
    progressLabel->attachToComponent(progressBar.get(), false);

    helpButton = std::make_unique<Button>("Help", "click here to get help");
    addAndMakeVisible(*helpButton);
    helpButton->addListener(this);

    deviceLabel = makeLabel(devicePrefix);
    addAndMakeVisible(*deviceLabel);

    statusLabel = std::make_unique<AnnouncedLabel>();
    addAndMakeVisible(*statusLabel);
}

Updater::~Updater()
{
    // The look-and-feel goes first; the desktop must not keep it as its default.
    auto& desktop = juce::Desktop::getInstance();
    if (&desktop.getDefaultLookAndFeel() == &lookAndFeel)
        desktop.setDefaultLookAndFeel(nullptr);
}

void Updater::resized()
{
    const auto width = getWidth();

    titleLabel->setBounds(10, 15, width - 20, 50);
    helpButton->setBounds(width - 104, 2, 94, 30);
    deviceLabel->setBounds(10, titleLabel->getBottom(), width - 20, 30);
    statusLabel->setBounds(10, deviceLabel->getBottom(), width - 20, 30);
    updateButton->setBounds(width - 104, statusLabel->getBottom() + 40, 94, 30);
    // Ends exactly where the update button begins.
    progressBar->setBounds(10, updateButton->getY(), width - 114, 30);
}

void Updater::buttonClicked(juce::Button* button)
{
    if (button == updateButton.get())
    {
        // The button is off at once, so that a second click cannot ask again;
        // the controller turns it back on when the update has its outcome.
        progressValue = 0.0;
        progressBar->refresh();
        updateButton->setEnabled(false);
        sendToController(new message::UpdateRequest());
    }
    else if (button == helpButton.get())
    {
        sendToController(new message::HelpRequest());
    }
}

void Updater::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::ProductInfoResponse:
            titleLabel->setText(static_cast<message::ProductInfoResponse&>(message).text, juce::dontSendNotification);
            break;

        case MessageType::UpdateButtonEnable:
            updateButton->setEnabled(true);
            break;

        case MessageType::UpdateButtonDisable:
            updateButton->setEnabled(false);
            break;

        case MessageType::TextMessage:
            statusLabel->setText(statusPrefix + static_cast<message::TextMessage&>(message).text,
                                 juce::dontSendNotification);
            break;

        case MessageType::ProgressUpdate:
            // Shown as it comes; the bar itself draws no more than full.
            progressValue = static_cast<message::ProgressUpdate&>(message).value;
            progressBar->refresh();
            break;

        case MessageType::DeviceNotFound:
            showDevice("Not found");
            break;

        case MessageType::DeviceFound:
            // What the pedal's mode means for the status line is the controller's to say.
        {
            const auto& name = static_cast<message::DeviceFound&>(message).text;
            showDevice(name, name);
            break;
        }

        case MessageType::SVNUpdate:
            // The revision that the pedal found last reported, beside its name.
            if (const auto& svn = static_cast<message::SVNUpdate&>(message);
                svn.source == static_cast<std::int32_t>(message::SvnSource::Device) && pedalName.isNotEmpty())
                showDevice(pedalName + message::revisionText(svn.svnNumber), pedalName);
            break;

        case MessageType::DeviceInUse:
            showDevice(static_cast<message::DeviceInUse&>(message).text + " (in use by another program)");
            break;

        case MessageType::DeviceRestarting:
            showDevice(static_cast<message::DeviceRestarting&>(message).text + " (restarting)");
            break;

        case MessageType::SeveralDevicesFound:
            showDevice("Several pedals");
            break;

        default:
            break;
    }
}

void Updater::showDevice(const juce::String& text, const juce::String& pedal)
{
    pedalName = pedal;
    deviceLabel->setText(devicePrefix + text, juce::dontSendNotification);
}

} // namespace view
