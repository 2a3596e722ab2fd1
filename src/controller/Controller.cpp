#include "Controller.h"

#include "downloader/DownloaderInterface.h"
#include "message/Messages.h"
#include "protocol/Protocol.h"
#include "model/ModelInterface.h"
#include "view/ViewInterface.h"

#include <juce_events/juce_events.h>

namespace controller
{

namespace
{
// The result that the exit code reports: 0 unless the update failed.
constexpr std::int32_t resultOf(bool failed)
{
    return failed ? -1 : 0;
}

void quitRunningApplication()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

Controller::Controller() : Controller(quitRunningApplication) {}

Controller::Controller(QuitRequest quitRequest) : quit(std::move(quitRequest)) {}

void Controller::setPeers(view::ViewInterface* theView, model::ModelInterface* theModel,
                          downloader::DownloaderInterface* theDownloader)
{
    view = theView;
    model = theModel;
    downloader = theDownloader;
}

void Controller::start(int interactiveUse)
{
    interactive = interactiveUse;
    // An installer reads 0 as "updated": unattended, only a successful comparison earns it.
    result = resultOf(interactive == 0);
    post(view, new message::UpdateButtonDisable());
    post(model, new message::ProductInfoRequest());
    post(model, new message::SVNNumberRequest());
    // Through our own queue entry, so that the model answers the two requests
    // above first and the device search that the model id triggers comes last.
    sendMessage(new message::ModelIdRequest());
}

// A peer may be null (before setPeers); the message is then deleted, as the
// queue would delete one that cannot be delivered.
void Controller::post(message::Listener* peer, message::BaseMessage* message)
{
    if (peer != nullptr)
        peer->sendMessage(message);
    else
        juce::Message::Ptr dropped(message);
}

void Controller::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    // Read as unsigned, so negative codes fall out with the too-large ones.
    if (static_cast<std::uint32_t>(message.type) > static_cast<std::uint32_t>(MessageType::UpdateStatus))
        return;

    // Once closing, nothing is forwarded, but an outcome already on its way
    // still sets the exit code; a further CloseRequest asks to quit again.
    if (closing && message.type != message::code(MessageType::CloseRequest))
    {
        recordLateOutcome(message);
        return;
    }

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::HelpRequest:
        case MessageType::NextPackageRequest:
        case MessageType::ModelIdRequest:
            post(model, &message);
            break;

        case MessageType::HelpResponse:
        case MessageType::ProductInfoResponse:
        case MessageType::TextMessage:
            post(view, &message);
            break;

        case MessageType::CloseRequest:
            close();
            break;

        case MessageType::UpdateRequest:
            // A fresh request to each: the model's rewind is queued before the
            // downloader can ask for its first packet.
            post(downloader, new message::UpdateRequest());
            post(model, new message::UpdateRequest());
            post(view, new message::TextMessage({}));
            break;

        case MessageType::NextPackageResponse:
            post(downloader, &message);
            post(view, new message::UpdateButtonDisable());
            break;

        case MessageType::ProgressUpdate:
            if (interactive == 0 && static_cast<message::ProgressUpdate&>(message).value == 1.0)
                sendMessage(new message::CloseRequest());
            post(view, &message);
            break;

        case MessageType::ModelIdResponse:
            post(downloader, &message);
            break;

        case MessageType::SVNUpdate:
        {
            const auto& svn = static_cast<message::SVNUpdate&>(message);
            onSvnUpdate(svn.svnNumber, svn.source);
            break;
        }

        case MessageType::DeviceNotFound:
            onDeviceNotFound(message);
            break;

        case MessageType::DeviceFound:
            onDeviceFound(static_cast<message::DeviceFound&>(message).text);
            break;

        case MessageType::UpdateStatus:
            onUpdateStatus(static_cast<message::UpdateStatus&>(message).value);
            break;

        case MessageType::ProductInfoRequest:
        case MessageType::UpdateButtonEnable:
        case MessageType::UpdateButtonDisable:
        case MessageType::SVNNumberRequest:
        default:
            break;
    }
}

void Controller::close()
{
    closing = true;
    view = nullptr;
    model = nullptr;
    downloader = nullptr;
    if (quit)
        quit();
}

void Controller::recordLateOutcome(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::UpdateStatus:
            result = resultOf(static_cast<message::UpdateStatus&>(message).value != 0);
            break;

        case MessageType::SVNUpdate:
        {
            // The comparison, without the messages that would report it.
            const auto& svn = static_cast<message::SVNUpdate&>(message);
            if (recordSvn(svn.svnNumber, svn.source))
                result = resultOf(numbersDiffer());
            break;
        }

        default:
            break;
    }
}

void Controller::onDeviceNotFound(message::BaseMessage& message)
{
    post(view, &message);
    post(view, new message::UpdateButtonDisable());

    if (interactive == 0 && ! deviceFound)
    {
        result = resultOf(true);
        sendMessage(new message::CloseRequest());
    }
}

void Controller::onDeviceFound(const juce::String& deviceName)
{
    post(view, new message::DeviceFound(deviceName));
    post(downloader, new message::DeviceFound(deviceName));
    deviceFound = true;

    if (interactive == 0 && ! autoStarted)
    {
        autoStarted = true;
        post(downloader, new message::UpdateRequest());
        return;
    }

    if (protocol::isBootMode(deviceName))
        post(view, new message::UpdateButtonEnable());
    else
        post(view, new message::UpdateButtonDisable());
}

bool Controller::recordSvn(std::int32_t svnNumber, std::int32_t source)
{
    if (source == static_cast<std::int32_t>(message::SvnSource::Device))
        deviceSvn = svnNumber;
    else if (source == static_cast<std::int32_t>(message::SvnSource::Image))
        imageSvn = svnNumber;
    else
        deviceSvn = imageSvn = message::noSvnNumber;

    return deviceSvn != message::noSvnNumber && imageSvn != message::noSvnNumber;
}

bool Controller::numbersDiffer() const
{
    return deviceSvn != imageSvn;
}

void Controller::onSvnUpdate(std::int32_t svnNumber, std::int32_t source)
{
    if (! recordSvn(svnNumber, source))
        return;

    sendMessage(new message::ProgressUpdate(1.0));
    sendMessage(new message::UpdateStatus(numbersDiffer() ? 1 : 0));
}

void Controller::onUpdateStatus(std::int32_t failed)
{
    post(view, new message::UpdateButtonEnable());

    post(view, new message::TextMessage(failed == 0 ? "Firmware upgrade successful"
                                                    : "Firmware upgrade failed. Please try again"));
    result = resultOf(failed != 0);

    if (interactive == 0)
        sendMessage(new message::CloseRequest());
}

} // namespace controller
