#pragma once

#include "DownloaderInterface.h"
#include "Pacing.h"

#include "message/BaseMessage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>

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

// Finds the pedal, makes sure that an update starts on a pedal in boot mode,
// collects the whole image from the model, then streams it with fixed pauses,
// finds the restarted pedal and reads its SVN number back. Every use of the
// link, searches included, runs on its worker thread, one job at a time, so
// that the message thread never waits for a port. Reports to the controller
// only by messages.
class Downloader final : public DownloaderInterface, public juce::Thread
{
public:
    Downloader(controller::ControllerIF& controller, midi::MidiIf& midi, bool autoUpdate, Pacing pacing = {});

    // Stops the worker without ever killing it: its waits wake at once.
    ~Downloader() override;

    void processMessage(message::BaseMessage& message) override;

    // From the message thread when the program closes: nothing more is sent
    // to the pedal, and the current job ends without an outcome.
    void cancel();

private:
    void run() override;
    void post(std::atomic<bool>& job);

    // Searches with the current model id and reports what it found.
    bool findAndReport();
    // Before the image is collected: the update goes on only on a pedal in boot mode.
    void prepare();
    // True once the link is open on a pedal in boot mode, searching first when it is not.
    bool onPedalInBootMode();
    void transfer();
    // Ends the update: ready for the next one, then its outcome goes out.
    void finish();

    // One step of the update; false ends it, with the outcome set or cancelled.
    bool step();
    bool sendFirstPacket();
    void startWait();
    bool sendNextPacket();
    bool waitForRestart();
    void readDeviceSvn();
    bool fail();

    // Takes the first queued packet; false when the queue is empty.
    bool takePacket(juce::Array<juce::uint8>& packet, int& remaining);
    void postProgress();
    // Waits, but wakes at once when the thread is asked to exit; false then.
    bool pause(int milliseconds);

    juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packetQueue;
    // Written on the message thread by an UpdateRequest, read by the worker.
    std::atomic<DownloadState> state { DownloadState::SendFirstPacket };
    // Written on the message thread before the job that uses it is posted.
    std::atomic<juce::uint8> modelId { 0 };
    std::atomic<std::uint32_t> packetTotal { 0 };
    midi::MidiIf& midi;
    double progress = 0.0;
    std::uint32_t startWaitTicks = 0;
    const bool autoUpdate;
    const Pacing pacing;

    // The worker's jobs, posted on the message thread, taken in this order.
    std::atomic<bool> searchPosted { false };
    std::atomic<bool> preparePosted { false };
    std::atomic<bool> transferPosted { false };
    // From an update's request to its outcome: a request meanwhile is not a second update.
    std::atomic<bool> updating { false };
    // While the image is collected: only its first end starts the transfer.
    std::atomic<bool> collecting { false };
    juce::WaitableEvent jobPosted;
    // The update's last word, posted once the worker is ready for the next update.
    std::unique_ptr<message::BaseMessage> outcome;
};

} // namespace downloader
