#include "Downloader.h"

#include "SvnReply.h"
#include "controller/ControllerIF.h"
#include "message/Messages.h"
#include "midi/MidiIf.h"
#include "midi/Protocol.h"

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
    // Asked first, the worker leaves its current wait, or the link's, at once
    // and ends after its current step. A stopThread that timed out would kill
    // the thread, which aborts the process on Linux, so there is no time-out to reach.
    signalThreadShouldExit();
    midi.cancel();
    notify();
    stopThread(-1);
}

void Downloader::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::UpdateRequest:
            sendToController(new message::NextPackageRequest());
            state = DownloadState::SendFirstPacket;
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
            else if (! isThreadRunning())
            {
                startThread();
            }
            break;
        }

        case MessageType::ModelIdResponse:
        {
            modelId = static_cast<const message::ModelIdResponse&>(message).value;
            if (midi.findDevice(modelId))
            {
                juce::String name;
                midi.getDeviceName(name);
                sendToController(new message::DeviceFound(name));
            }
            else
            {
                sendToController(new message::DeviceNotFound());
            }
            break;
        }

        default:
            break;
    }
}

void Downloader::run()
{
    progress = 0.0;
    while (! threadShouldExit() && step())
    {
    }
}

bool Downloader::step()
{
    switch (state.load())
    {
        case DownloadState::SendFirstPacket: sendFirstPacket(); return true;
        case DownloadState::StartWait:       startWait(); return true;
        case DownloadState::SendPackets:     sendNextPacket(); return true;
        case DownloadState::WaitForRestart:  return waitForRestart();
        case DownloadState::ReadSvnNumber:
            // A query cut short by the shutdown is no failure of the pedal.
            if (! readDeviceSvn() && ! threadShouldExit())
                sendToController(new message::UpdateStatus(1));
            return false;
    }
    return false;
}

void Downloader::sendFirstPacket()
{
    juce::Array<juce::uint8> packet;
    int remaining = 0;
    if (takePacket(packet, remaining))
        midi.sendBytes(packet);

    startWaitTicks = 0;
    state = autoUpdate ? DownloadState::SendPackets : DownloadState::StartWait;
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

void Downloader::sendNextPacket()
{
    juce::Array<juce::uint8> packet;
    int remaining = 0;
    if (! takePacket(packet, remaining))
    {
        state = DownloadState::WaitForRestart;
        return;
    }

    midi.sendBytes(packet);
    progress = (60.0 - remaining * 50.0 / packetTotal) / 100.0;
    postProgress();
    pause(autoUpdate ? pacing.autoUpdatePacketPauseMs : pacing.interactivePacketPauseMs);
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
    {
        sendToController(new message::UpdateStatus(1));
        return false;
    }
    return true;
}

bool Downloader::readDeviceSvn()
{
    const auto query = midi::protocol::header(modelId, midi::protocol::svnQueryCommand);
    juce::Array<juce::uint8> reply;
    if (! midi.sendAndReceive(query, reply, pacing.svnReplyTicks))
        return false;

    // A reply too short to hold the whole number carries none.
    const auto number = svnNumberFromReply(reply);
    if (! number.has_value())
        return false;

    sendToController(new message::SVNUpdate(*number, message::SvnSource::Device));
    return true;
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
