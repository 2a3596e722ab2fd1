#include "Downloader.h"

#include "controller/ControllerIF.h"
#include "message/Messages.h"
#include "midi/MidiIf.h"
#include "protocol/Protocol.h"

namespace downloader
{

Downloader::Downloader(controller::ControllerIF& controllerToSendTo, midi::MidiIf& link, bool autoUpdateTiming,
                       Pacing pauses)
    : DownloaderInterface(controllerToSendTo),
      juce::Thread("Downloader"),
      midi(link),
      autoUpdate(autoUpdateTiming),
      pacing(pauses)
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
    notify();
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
    while (! threadShouldExit())
    {
        if (searchPosted.exchange(false))
        {
            findAndReport();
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
        else
        {
            jobPosted.wait(-1);
        }
    }
}

bool Downloader::findAndReport()
{
    const bool found = midi.findDevice(modelId);
    // A search cut short by the close reports nothing.
    if (threadShouldExit())
        return false;

    if (found)
    {
        juce::String name;
        midi.getDeviceName(name);
        sendToController(new message::DeviceFound(name));
    }
    else
    {
        sendToController(new message::DeviceNotFound());
    }
    return found;
}

std::unique_ptr<message::BaseMessage> Downloader::update()
{
    using message::Outcome;

    juce::String name;
    if (! onPedalInBootMode(name))
        return failure(name.isEmpty() ? Outcome::NoPedal : Outcome::NotInBootMode);
    // A step cut short by the close fails too, but run() reports nothing then.
    if (! collectImage() || ! stream())
        return failure(Outcome::Lost);
    if (! findRestartedPedal())
        return failure(Outcome::NotBack);
    return readDeviceSvn();
}

bool Downloader::onPedalInBootMode(juce::String& name)
{
    midi.getDeviceName(name);
    // A closed link (the pedal was lost last time) or one on a pedal that is
    // not in boot mode may have a pedal in boot mode behind it now.
    if (! protocol::isBootMode(name))
    {
        findAndReport();
        midi.getDeviceName(name);
    }
    return protocol::isBootMode(name);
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
            progress += 0.0025;
            postProgress();
            if (! pause(pacing.startWaitTickMs))
                return false;
        }
    }

    const int pauseMs = autoUpdate ? pacing.autoUpdatePacketPauseMs : pacing.interactivePacketPauseMs;
    while (takePacket(packet, remaining))
    {
        if (! midi.sendBytes(packet))
            return false;
        progress = (60.0 - remaining * 50.0 / packetTotal) / 100.0;
        postProgress();
        if (! pause(pauseMs))
            return false;
    }
    return true;
}

bool Downloader::findRestartedPedal()
{
    for (int search = 0; search < restartSearches; ++search)
    {
        if (! pause(pacing.restartWaitMs))
            return false;
        midi.close();
        // The window shows the pedal as it is after its restart, or that it is not back yet.
        if (findAndReport())
            return true;
        if (threadShouldExit())
            return false;
        // The bar shows the waiting; it decides nothing.
        progress += 0.05;
        postProgress();
    }
    return false;
}

std::unique_ptr<message::BaseMessage> Downloader::readDeviceSvn()
{
    const auto query = protocol::header(modelId, protocol::svnQueryCommand);
    juce::Array<juce::uint8> reply;
    if (! midi.sendAndReceive(query, reply, pacing.svnReplyTicks))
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
    sendToController(new message::ProgressUpdate(progress));
}

bool Downloader::pause(int milliseconds)
{
    if (threadShouldExit())
        return false;
    wait(milliseconds);
    return ! threadShouldExit();
}

} // namespace downloader
