#include "Downloader.h"
#include "WakeOnTime.h"

#include "controller/ControllerIF.h"
#include "message/Messages.h"
#include "midi/MidiIf.h"
#include "protocol/Protocol.h"

namespace downloader
{

Downloader::Downloader(controller::ControllerIF& controllerToSendTo, midi::MidiIf& link, bool autoUpdateTiming,
                       Pacing pauses, PacingObserver* pacingObserver)
    : DownloaderInterface(controllerToSendTo),
      juce::Thread("Downloader"),
      midi(link),
      autoUpdate(autoUpdateTiming),
      pacing(pauses),
      observer(pacingObserver)
{
}

Downloader::~Downloader()
{
    // The worker leaves its current wait, or the link's, at once and ends
    // after its current step. A stopThread that timed out would kill the
    // thread, which aborts the process on Linux, so there is no time-out to
    // reach; a port call that never returns is the application's to outlast.
    cancel();
    stopThread(-1);
}

void Downloader::cancel()
{
    cancelled = true;
    signalThreadShouldExit();
    midi.cancel();
    jobPosted.signal();
    imageCollected.signal();
    sleeper.stop();
}

void Downloader::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::UpdateRequest:
        {
            // A request during an update is no second update.
            auto idle = Phase::idle;
            if (phase.compare_exchange_strong(idle, Phase::requested))
                startWork();
            break;
        }

        case MessageType::NextPackageResponse:
        {
            // Only the update that asked for the image takes packets.
            if (phase != Phase::collecting)
                break;
            const auto& response = static_cast<const message::NextPackageResponse&>(message);
            if (response.index < response.count)
            {
                packetTotal = static_cast<std::uint32_t>(response.count);
                packetQueue.add(response.packet);
                sendToController(new message::NextPackageRequest());
            }
            else
            {
                phase = Phase::running;
                imageCollected.signal();
            }
            break;
        }

        case MessageType::ModelIdResponse:
            modelId = static_cast<const message::ModelIdResponse&>(message).value;
            searchPosted = true;
            startWork();
            break;

        default:
            break;
    }
}

void Downloader::startWork()
{
    // Starting the thread again would clear the cancel's exit request.
    if (cancelled)
        return;
    jobPosted.signal();
    if (! isThreadRunning())
        startThread();
}

void Downloader::run()
{
    wakeOnTime();
    while (! threadShouldExit())
    {
        if (searchPosted.exchange(false))
        {
            findAndReport({}, true);
            watching = true;
        }
        else if (phase == Phase::requested)
        {
            auto outcome = update();
            packetQueue.clear();
            // Free for the next update before its outcome can ask for one.
            phase = Phase::idle;
            // An update cut short by the close is no failure of the pedal.
            if (outcome != nullptr && ! threadShouldExit())
                sendToController(outcome.release());
        }
        else if (! jobPosted.wait(watching ? watchIntervalMs : -1) && ! threadShouldExit())
        {
            watch();
        }
    }
}

void Downloader::watch()
{
    using Found = midi::Found;

    const bool changed = midi.listingChanged();
    juce::String name;
    midi.getDeviceName(name);
    const bool connected = midi.isConnected();
    // A pedal in boot mode that is still there is the one to update: it is
    // not probed again, whatever else comes and goes.
    if (connected && protocol::isBootMode(name))
        return;
    // Nothing new to probe, unless the pedal found has gone or a held one may have been let go.
    if (! changed && connected == (lastFound == Found::pedal) && lastFound != Found::held)
        return;

    midi::Search newPairs;
    newPairs.onlyUnprobed = true;
    findAndReport(newPairs, false);
}

midi::Found Downloader::findAndReport(const midi::Search& search, bool always)
{
    const auto found = midi.findDevice(modelId, search);
    if (report(found, always) && found == midi::Found::pedal)
        reportRevisionOutsideBootMode();
    return found;
}

bool Downloader::report(midi::Found found, bool always)
{
    using Found = midi::Found;

    juce::String name;
    midi.getDeviceName(name);
    // A search cut short by the close reports nothing; the watch reports only what changed.
    if (threadShouldExit() || (! always && found == lastFound && name == lastName))
        return false;
    lastFound = found;
    lastName = name;

    if (found == Found::pedal)
        sendToController(new message::DeviceFound(name));
    else if (found == Found::held)
        sendToController(new message::DeviceInUse(name));
    else if (found == Found::noMidi)
        sendToController(new message::MidiUnavailable());
    else if (found == Found::severalPedals)
        sendToController(new message::SeveralDevicesFound());
    else
        sendToController(new message::DeviceNotFound());
    return true;
}

void Downloader::reportRevisionOutsideBootMode()
{
    // In normal mode the pedal says which revision it runs, so the window can
    // tell whether it needs the image; nothing says that boot mode answers,
    // so a pedal in boot mode is never asked before its update.
    juce::String name;
    midi.getDeviceName(name);
    if (protocol::isBootMode(name))
        return;
    // A pedal that does not answer has no revision to show.
    auto reply = readDeviceSvn();
    if (reply->type == message::code(message::MessageType::SVNUpdate) && ! threadShouldExit())
        sendToController(reply.release());
}

std::unique_ptr<message::BaseMessage> Downloader::update()
{
    using message::Outcome;

    if (const auto refused = onPedalInBootMode())
        return failure(*refused);
    // A step cut short by the close fails too, but run() reports nothing then.
    if (! collectImage() || ! stream())
        return failure(Outcome::Lost);
    // Pairs listed once the end message has gone, other than the pedal's:
    // after its restart, an answer from one of them is another pedal's, one
    // plugged in during the transfer included.
    const auto others = midi.otherPairs();
    if (const auto notBack = findRestartedPedal(others))
        return failure(*notBack);
    return readDeviceSvn();
}

std::optional<message::Outcome> Downloader::onPedalInBootMode()
{
    using Found = midi::Found;
    using message::Outcome;

    juce::String name;
    midi.getDeviceName(name);
    // A closed link (the pedal was lost last time), a pair that has gone, or
    // one on a pedal that is not in boot mode may have a pedal in boot mode behind it now.
    if (midi.isConnected() && protocol::isBootMode(name))
        return std::nullopt;

    const auto found = findAndReport({}, true);
    midi.getDeviceName(name);
    if (found == Found::held)
        return Outcome::InUse;
    if (found == Found::noMidi)
        return Outcome::NoMidi;
    if (found != Found::pedal)
        return Outcome::NoPedal;
    if (! protocol::isBootMode(name))
        return Outcome::NotInBootMode;
    return std::nullopt;
}

bool Downloader::collectImage()
{
    packetQueue.clear();
    imageCollected.reset();
    phase = Phase::collecting;
    sendToController(new message::NextPackageRequest());
    imageCollected.wait(-1);
    return ! threadShouldExit();
}

bool Downloader::stream()
{
    progress = 0.0;
    shownProgress = 0.0;
    juce::Array<juce::uint8> packet;
    int remaining = 0;

    // The bar shows what the pedal was sent, and a link that takes nothing more takes no image.
    if (! takePacket(packet, remaining) || ! midi.sendBytes(packet))
        return false;

    // Interactively the pedal is given time to prepare its flash after the start message.
    if (! autoUpdate)
    {
        for (int tick = 0; tick < pacing.startWaitTicks; ++tick)
        {
            // Nothing is sent in this wait, so a pedal unplugged now is seen in the listing.
            if (! midi.isConnected())
                return false;
            progress += 0.0025;
            postProgress();
            if (! pause(pacing.startWaitTickMs))
                return false;
        }
    }

    const std::chrono::milliseconds pauseLength(autoUpdate ? pacing.autoUpdatePacketPauseMs
                                                           : pacing.interactivePacketPauseMs);
    DataMessageTimes times;
    while (takePacket(packet, remaining))
    {
        times.sendStart = Clock::now();
        if (! midi.sendBytes(packet))
            return false;
        // The pedal's pause starts once the port has taken the whole message,
        // and whatever the worker does meanwhile falls within it.
        times.sent = Clock::now();
        times.deadline = times.sent + pauseLength;
        progress = (60.0 - remaining * 50.0 / packetTotal) / 100.0;
        // A message moves the bar a tenth of a percent: drawing each step would
        // wake the window 25 times a second for a change hardly to be seen.
        if (progress >= shownProgress + progressStep || remaining == 0)
            postProgress();
        times.posted = Clock::now();
        if (! pauseUntil(times.deadline))
            return false;
        times.woken = Clock::now();
        if (observer != nullptr)
            observer->dataMessageSent(times);
    }
    return true;
}

std::optional<message::Outcome> Downloader::findRestartedPedal(const juce::StringArray& others)
{
    using Found = midi::Found;

    // Only pairs that were not listed before are searched, all of them, so
    // that a second pedal that answers is known rather than taken for this one.
    midi::Search newPairs;
    newPairs.skip = others;
    newPairs.whole = true;

    juce::String name;
    midi.getDeviceName(name);
    sendToController(new message::DeviceRestarting(name));

    // The bar moves with each search, but never to its end: only the number read back finishes it.
    const double searchStart = progress;
    const double searchStep = (1.0 - searchStart) / (restartSearches + 1);
    auto found = Found::nothing;
    for (int search = 0; search < restartSearches; ++search)
    {
        if (! pause(pacing.restartWaitMs))
            return message::Outcome::NotBack;
        midi.close();
        found = midi.findDevice(modelId, newPairs);
        // The window shows the pedal as it is after its restart; until the
        // last search, a pedal not back yet is still restarting.
        if (found != Found::nothing || search == restartSearches - 1)
            report(found, true);
        if (found == Found::pedal)
            return std::nullopt;
        if (found == Found::severalPedals)
            return message::Outcome::SeveralPedals;
        if (threadShouldExit())
            return message::Outcome::NotBack;
        progress = searchStart + (search + 1) * searchStep;
        postProgress();
    }
    return found == Found::held ? message::Outcome::InUse : message::Outcome::NotBack;
}

std::unique_ptr<message::BaseMessage> Downloader::readDeviceSvn()
{
    const auto query = protocol::header(modelId, protocol::svnQueryCommand);
    juce::Array<juce::uint8> reply;
    if (! midi.sendAndReceive(query, reply, pacing.svnReplyMs))
        return failure(message::Outcome::NoNumber);

    // A reply too short to hold the whole number carries none, and one with
    // every bit set is what erased flash reads: no number either.
    const auto number = protocol::svnNumberFromReply(reply);
    if (! number.has_value() || *number == protocol::noSvnNumber)
        return failure(message::Outcome::NoNumber);

    return std::make_unique<message::SVNUpdate>(*number, message::SvnSource::Device);
}

std::unique_ptr<message::BaseMessage> Downloader::failure(message::Outcome reason)
{
    return std::make_unique<message::UpdateStatus>(message::code(reason));
}

bool Downloader::takePacket(juce::Array<juce::uint8>& packet, int& remaining)
{
    const juce::ScopedLock lock(packetQueue.getLock());
    if (packetQueue.isEmpty())
        return false;

    packet = packetQueue.removeAndReturn(0);
    remaining = packetQueue.size();
    return true;
}

void Downloader::postProgress()
{
    shownProgress = progress;
    sendToController(new message::ProgressUpdate(progress));
}

bool Downloader::pause(int milliseconds)
{
    return pauseUntil(Clock::now() + std::chrono::milliseconds(milliseconds));
}

bool Downloader::pauseUntil(Clock::time_point deadline)
{
    return ! threadShouldExit() && sleeper.sleepUntil(deadline) && ! threadShouldExit();
}

} // namespace downloader
