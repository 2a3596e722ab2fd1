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

// The pedal runs the image's firmware after either: what 0 tells an installer.
constexpr bool hasImageRevision(message::Outcome outcome)
{
    return outcome == message::Outcome::Succeeded || outcome == message::Outcome::UpToDate;
}

// How to start the pedal in boot mode, in a few words; the help window has the steps.
const juce::String bootModeHowTo = "hold the footswitch while powering it up (see Help)";

// An UpdateStatus's value as an outcome; a failure of no known reason is a
// plain failure. The downloader's codes run without a gap up to NoMidi;
// UpToDate is the controller's own judgement of a revision, never reported.
message::Outcome outcomeOf(std::int32_t failed)
{
    using message::Outcome;
    if (failed >= 0 && failed <= message::code(Outcome::NoMidi))
        return static_cast<Outcome>(failed);
    return Outcome::Failed;
}

// Not systemRequestedQuit, which is the system's close and comes back here.
void quitRunningApplication()
{
    juce::JUCEApplicationBase::quit();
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

juce::String Controller::textOf(message::Outcome outcome)
{
    // Short enough for the status line, and each says what to do next.
    using message::Outcome;
    switch (outcome)
    {
        case Outcome::Succeeded:     return "Firmware upgrade successful";
        case Outcome::NotInBootMode: return "Device is not in boot mode: " + bootModeHowTo;
        case Outcome::UpToDate:      return "The pedal already has this firmware. Nothing to update";
        case Outcome::Closed:        return "Closed before the update finished. Please run it again";
        case Outcome::NoPedal:       return "No pedal found. Connect it in boot mode (see Help) and try again";
        case Outcome::Lost:          return "Pedal lost during the update. Reconnect it in boot mode and try again";
        case Outcome::NotBack:       return "The pedal did not restart. Reconnect it in boot mode and try again";
        case Outcome::NoNumber:      return "The pedal did not report its firmware revision. Please try again";
        case Outcome::InUse:         return "The pedal is in use by another program. Quit that program and try again";
        case Outcome::SeveralPedals:
            return "Several pedals answered after the restart. Connect only the one to update and try again";
        case Outcome::NoMidi:
            return "MIDI is not available on this computer. Check that its sound drivers (with MIDI) are loaded";
        case Outcome::Failed:
        case Outcome::OtherNumber:   break;
    }
    return "Firmware upgrade failed. Please try again";
}

void Controller::start(int interactiveUse)
{
    interactive = interactiveUse;
    // An installer reads 0 as "updated": unattended, only a successful comparison earns it.
    result = resultOf(interactive == 0);
    show();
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
    if (static_cast<std::uint32_t>(message.type) > static_cast<std::uint32_t>(message::lastMessageType))
        return;

    // Once closing, nothing is forwarded, but an outcome already on its way
    // may still set the exit code; a further CloseRequest asks to quit again.
    if (phase == Phase::closing && message.type != message::code(MessageType::CloseRequest)
        && message.type != message::code(MessageType::ConfirmedCloseRequest))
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
            onCloseRequest();
            break;

        case MessageType::ConfirmedCloseRequest:
            close();
            break;

        case MessageType::UpdateRequest:
            startUpdate();
            break;

        case MessageType::NextPackageResponse:
            post(downloader, &message);
            // The model hands out the image only once the pedal in boot mode is found.
            if (phase == Phase::searching)
            {
                phase = Phase::collecting;
                show();
            }
            break;

        case MessageType::ProgressUpdate:
            post(view, &message);
            // The downloader's first progress follows its first packet.
            if (phase == Phase::collecting)
                phase = Phase::writing;
            break;

        case MessageType::ModelIdResponse:
            post(downloader, &message);
            break;

        case MessageType::SVNUpdate:
        {
            const auto& svn = static_cast<message::SVNUpdate&>(message);
            // The pedal's revision goes on the device line.
            if (svn.source == static_cast<std::int32_t>(message::SvnSource::Device))
                post(view, &message);
            // Only the number read back after a transfer judges an update; a
            // pedal found in normal mode tells its revision at any time.
            if (const auto compared = compareSvn(svn); compared && transferBegun())
            {
                // Only a finished update fills the bar; a failure leaves it where the work stopped.
                if (*compared == message::Outcome::Succeeded)
                    post(view, new message::ProgressUpdate(1.0));
                finish(*compared);
            }
            else
                show();
            break;
        }

        case MessageType::DeviceNotFound:
            post(view, &message);
            onSearchReport({}, false);
            break;

        case MessageType::MidiUnavailable:
            // No pedal on the device line; the status line says why.
            post(view, new message::DeviceNotFound());
            onSearchReport({}, false, true);
            break;

        case MessageType::DeviceFound:
            post(view, &message);
            post(downloader, new message::DeviceFound(static_cast<message::DeviceFound&>(message).text));
            onSearchReport(static_cast<message::DeviceFound&>(message).text, false);
            break;

        case MessageType::DeviceInUse:
            post(view, &message);
            onSearchReport(static_cast<message::DeviceInUse&>(message).text, true);
            break;

        case MessageType::SeveralDevicesFound:
            post(view, &message);
            onSearchReport({}, false);
            break;

        case MessageType::DeviceRestarting:
            post(view, &message);
            // It comes back with the image's revision, or another; not with the one it had.
            deviceSvn = message::noSvnNumber;
            break;

        case MessageType::UpdateStatus:
            // Unattended, a failure also ends a run that has no update yet: the bound's.
            if (outcomeOwed())
                finish(outcomeOf(static_cast<message::UpdateStatus&>(message).value));
            break;

        case MessageType::ProductInfoRequest:
        case MessageType::UpdateButtonEnable:
        case MessageType::UpdateButtonDisable:
        case MessageType::SVNNumberRequest:
        default:
            break;
    }
}

void Controller::startUpdate()
{
    // A click while an update runs, or before the first search has answered, is no second update.
    if (phase != Phase::idle)
        return;

    phase = Phase::searching;
    outcome.reset();
    // A fresh request to each: the model's rewind is queued before the
    // downloader can ask for its first packet.
    post(downloader, new message::UpdateRequest());
    post(model, new message::UpdateRequest());
    show();
}

void Controller::record(message::Outcome decided)
{
    // A pedal not in boot mode that already runs the image's revision needs no update.
    if (decided == message::Outcome::NotInBootMode && deviceSvn != message::noSvnNumber && deviceSvn == imageSvn)
        decided = message::Outcome::UpToDate;
    outcome = decided;
    result = resultOf(! hasImageRevision(decided));
}

void Controller::finish(message::Outcome decided)
{
    record(decided);
    phase = Phase::idle;
    show();
    // Nothing is being written any more: a question about stopping it has no point.
    if (closeAsked)
    {
        closeAsked = false;
        post(view, new message::CloseConfirmRequest(false));
    }

    if (interactive == 0)
        sendMessage(new message::CloseRequest());
}

void Controller::onCloseRequest()
{
    // A close now leaves the pedal without working firmware until it is
    // updated again; the question's default keeps updating. Unattended, and
    // before the first packet or after the outcome, nothing is asked.
    if (interactive != 0 && phase == Phase::writing)
    {
        closeAsked = true;
        post(view, new message::CloseConfirmRequest(true));
        return;
    }
    close();
}

void Controller::close()
{
    // An update cut short has failed, unless its own outcome was already on
    // its way; unattended, so has a run closed before its update began.
    if (outcomeOwed())
        record(message::Outcome::Closed);
    if (phase != Phase::closing)
        closedIn = phase;
    phase = Phase::closing;
    view = nullptr;
    model = nullptr;
    downloader = nullptr;
    if (quit)
        quit();
}

void Controller::recordLateOutcome(message::BaseMessage& message)
{
    using message::MessageType;

    // Posted before the close: the close decided only what nothing else had.
    if (outcome != message::Outcome::Closed)
        return;

    std::optional<message::Outcome> late;
    if (message.type == message::code(MessageType::UpdateStatus))
        late = outcomeOf(static_cast<message::UpdateStatus&>(message).value);
    else if (message.type == message::code(MessageType::SVNUpdate)
             && (closedIn == Phase::collecting || closedIn == Phase::writing))
        late = compareSvn(static_cast<message::SVNUpdate&>(message));

    if (late)
        record(*late);
}

void Controller::onSearchReport(const juce::String& name, bool held, bool midiAbsent)
{
    deviceName = name;
    deviceHeld = held;
    noMidi = midiAbsent;
    // A pedal in normal mode tells its revision after this report; any other has none known.
    deviceSvn = message::noSvnNumber;

    if (phase == Phase::starting)
    {
        phase = Phase::idle;
        // Unattended, the first search decides the run: the first pedal found
        // is updated, whatever its name (the downloader itself refuses one
        // that is not in boot mode); none, or one that another program holds, fails it.
        if (interactive == 0)
        {
            if (midiAbsent)
                finish(message::Outcome::NoMidi);
            else if (name.isEmpty())
                finish(message::Outcome::NoPedal);
            else if (held)
                finish(message::Outcome::InUse);
            else
                startUpdate();
            return;
        }
    }
    show();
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

std::optional<message::Outcome> Controller::compareSvn(const message::SVNUpdate& svn)
{
    if (! recordSvn(svn.svnNumber, svn.source))
        return std::nullopt;
    return deviceSvn == imageSvn ? message::Outcome::Succeeded : message::Outcome::OtherNumber;
}

void Controller::show()
{
    // Unattended the button stays disabled; interactively it is on only while
    // a pedal in boot mode that no other program holds is there to update,
    // after an outcome too.
    const bool enabled = interactive != 0 && phase == Phase::idle && protocol::isBootMode(deviceName) && ! deviceHeld;
    if (enabled != buttonShown)
    {
        buttonShown = enabled;
        if (enabled)
            post(view, new message::UpdateButtonEnable());
        else
            post(view, new message::UpdateButtonDisable());
    }

    const auto text = statusText();
    if (text != statusShown)
    {
        statusShown = text;
        post(view, new message::TextMessage(text));
    }
}

juce::String Controller::statusText() const
{
    // What the updater is doing, or what the person does next.
    switch (phase)
    {
        case Phase::starting:
        case Phase::searching: return "Looking for the pedal";
        case Phase::collecting:
        case Phase::writing:   return "Updating the firmware. Do not unplug the pedal";
        case Phase::closing:   return statusShown;
        case Phase::idle:      break;
    }
    if (outcome)
        return outcomeText();
    if (noMidi)
        return textOf(message::Outcome::NoMidi);
    if (deviceHeld)
        return textOf(message::Outcome::InUse);
    if (deviceName.isEmpty())
        return "Connect the pedal in boot mode: " + bootModeHowTo;
    return protocol::isBootMode(deviceName) ? "Ready. Press update to start" : notInBootModeText();
}

juce::String Controller::outcomeText() const
{
    if (! outcome)
        return {};
    return *outcome == message::Outcome::NotInBootMode ? notInBootModeText() : textOf(*outcome);
}

juce::String Controller::outcomeLine() const
{
    // Beside the pedal that was not updated, the revision it runs.
    const bool notUpdated = outcome == message::Outcome::NotInBootMode || outcome == message::Outcome::UpToDate;
    if (notUpdated && deviceSvn != message::noSvnNumber)
        return deviceName + message::revisionText(deviceSvn) + ": " + outcomeText();
    return outcomeText();
}

juce::String Controller::notInBootModeText() const
{
    // Whether the image is newer than what the pedal runs, once it has said.
    if (deviceSvn == message::noSvnNumber || imageSvn == message::noSvnNumber)
        return textOf(message::Outcome::NotInBootMode);
    if (deviceSvn == imageSvn)
        return textOf(message::Outcome::UpToDate);
    if (deviceSvn < imageSvn)
        return "R" + juce::String(imageSvn) + " is newer: to update, " + bootModeHowTo;
    return "The pedal has a newer firmware than this updater. Nothing to update";
}

} // namespace controller
