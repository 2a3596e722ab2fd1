#pragma once

#include "DownloaderInterface.h"
#include "Pacing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace controller { class ControllerIF; }
namespace midi { class MidiIf; }

namespace downloader
{

enum class DownloadState : std::int32_t
{
    SendFirstPacket = 0,
    StartWait = 1,
    SendPackets = 2,
    WaitForRestart = 3,
    ReadSvnNumber = 4,
};

// Finds the pedal, collects the whole image from the model, then streams it on
// its worker thread with fixed pauses, finds the restarted pedal and reads its
// SVN number back. Reports to the controller only by messages.
class Downloader final : public DownloaderInterface, public juce::Thread
{
public:
    Downloader(controller::ControllerIF& controller, midi::MidiIf& midi, bool autoUpdate, Pacing pacing = {});

    // Stops the worker without ever killing it: its waits wake at once.
    ~Downloader() override;

    void processMessage(message::BaseMessage& message) override;

private:
    void run() override;

    // One step of the worker; false ends the run.
    bool step();
    void sendFirstPacket();
    void startWait();
    void sendNextPacket();
    bool waitForRestart();
    // True when the pedal answered with a whole number, which is then posted.
    bool readDeviceSvn();

    // Takes the first queued packet; false when the queue is empty.
    bool takePacket(juce::Array<juce::uint8>& packet, int& remaining);
    void postProgress();
    // Waits, but wakes at once when the thread is asked to exit; false then.
    bool pause(int milliseconds);

    juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packetQueue;
    // Written on the message thread by an UpdateRequest, read by the worker.
    std::atomic<DownloadState> state { DownloadState::SendFirstPacket };
    juce::uint8 modelId = 0;
    std::uint32_t packetTotal = 0;
    midi::MidiIf& midi;
    double progress = 0.0;
    std::uint32_t startWaitTicks = 0;
    const bool autoUpdate;
    const Pacing pacing;
};

} // namespace downloader
