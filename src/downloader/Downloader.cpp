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
    // thread, which aborts the process on Linux, so there is no time-out to reach.
    cancel();
    stopThread(-1);
}

void Downloader::cancel()
{
    signalThreadShouldExit();
    midi.cancel();
    jobPosted.signal();
    notify();
}

void Downloader::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::UpdateRequest:
            if (! updating.exchange(true))
            {
                state = DownloadState::SendFirstPacket;
                post(preparePosted);
            }
            break;

        case MessageType::NextPackageResponse:
        {
            const auto& response = static_cast<const message::NextPackageResponse&>(message);
            if (response.index < response.count)
            {
                packetTotal = static_cast<std::uint32_t>(response.count);
                packetQueue.add(response.packet);
                sendToController(new message::NextPackageRequest());
            }
            else if (collecting.exchange(false))
            {
                post(transferPosted);
            }
            break;
        }

        case MessageType::ModelIdResponse:
            modelId = static_cast<const message::ModelIdResponse&>(message).value;
            post(searchPosted);
            break;

        default:
            break;
    }
}

void Downloader::post(std::atomic<bool>& job)
{
    job = true;
    jobPosted.signal();
    if (! isThreadRunning())
        startThread();
}

void Downloader::run()
{
    while (! threadShouldExit())
    {
        if (searchPosted.exchange(false))
            findAndReport();
        else if (preparePosted.exchange(false))
            prepare();
        else if (transferPosted.exchange(false))
            transfer();
        else
            jobPosted.wait(-1);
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

void Downloader::prepare()
{
    outcome.reset();
    if (! onPedalInBootMode())
    {
        fail();
        finish();
        return;
    }
    collecting = true;
    sendToController(new message::NextPackageRequest());
}

bool Downloader::onPedalInBootMode()
{
    juce::String name;
    midi.getDeviceName(name);
    // A closed link (the pedal was lost last time) or one on a pedal that is
    // not in boot mode may have a pedal in boot mode behind it now.
    if (! protocol::isBootMode(name))
    {
        if (! findAndReport())
            return false;
        midi.getDeviceName(name);
    }
    return protocol::isBootMode(name);
}

void Downloader::transfer()
{
    progress = 0.0;
    while (! threadShouldExit() && step())
    {
    }
    finish();
}

void Downloader::finish()
{
    // Emptied and free before the outcome lets the next update be asked for.
    packetQueue.clear();
    updating = false;
    // An update cut short by the close is no failure of the pedal.
    if (outcome != nullptr && ! threadShouldExit())
        sendToController(outcome.release());
    outcome.reset();
}

bool Downloader::step()
{
    switch (state.load())
    {
        case DownloadState::SendFirstPacket: return sendFirstPacket();
        case DownloadState::StartWait:       startWait(); return true;
        case DownloadState::SendPackets:     return sendNextPacket();
        case DownloadState::WaitForRestart:  return waitForRestart();
        case DownloadState::ReadSvnNumber:   readDeviceSvn(); return false;
    }
    return false;
}

bool Downloader::sendFirstPacket()
{
    juce::Array<juce::uint8> packet;
    int remaining = 0;
    if (takePacket(packet, remaining) && ! midi.sendBytes(packet))
        return fail();

    startWaitTicks = 0;
    state = autoUpdate ? DownloadState::SendPackets : DownloadState::StartWait;
    return true;
}

void Downloader::startWait()
{
    if (startWaitTicks >= static_cast<std::uint32_t>(pacing.startWaitTicks))
    {
        state = DownloadState::SendPackets;
        return;
    }

    progress += 0.0025;
    ++startWaitTicks;
    postProgress();
    pause(pacing.startWaitTickMs);
}

bool Downloader::sendNextPacket()
{
    juce::Array<juce::uint8> packet;
    int remaining = 0;
    if (! takePacket(packet, remaining))
    {
        state = DownloadState::WaitForRestart;
        return true;
    }

    // The bar shows what the pedal was sent, and a link that takes nothing more takes no image.
    if (! midi.sendBytes(packet))
        return fail();

    progress = (60.0 - remaining * 50.0 / packetTotal) / 100.0;
    postProgress();
    pause(autoUpdate ? pacing.autoUpdatePacketPauseMs : pacing.interactivePacketPauseMs);
    return true;
}

bool Downloader::waitForRestart()
{
    if (! pause(pacing.restartWaitMs))
        return false;

    midi.close();
    if (midi.findDevice(modelId))
    {
        state = DownloadState::ReadSvnNumber;
        return true;
    }
    if (threadShouldExit())
        return false;

    progress += 0.05;
    postProgress();
    if (progress >= 1.0)
        return fail();
    return true;
}

void Downloader::readDeviceSvn()
{
    const auto query = protocol::header(modelId, protocol::svnQueryCommand);
    juce::Array<juce::uint8> reply;
    if (! midi.sendAndReceive(query, reply, pacing.svnReplyTicks))
    {
        fail();
        return;
    }

    // A reply too short to hold the whole number carries none, and one with
    // every bit set is what erased flash reads: no number either.
    const auto number = protocol::svnNumberFromReply(reply);
    if (! number.has_value() || *number == protocol::noSvnNumber)
    {
        fail();
        return;
    }

    outcome = std::make_unique<message::SVNUpdate>(*number, message::SvnSource::Device);
}

bool Downloader::fail()
{
    outcome = std::make_unique<message::UpdateStatus>(1);
    return false;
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
