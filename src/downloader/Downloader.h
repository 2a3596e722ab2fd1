#pragma once

#include "DownloaderInterface.h"
#include "Pacing.h"
#include "PacingObserver.h"
#include "Sleeper.h"

#include "message/BaseMessage.h"
#include "message/MessageType.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "midi/MidiIf.h"

namespace controller { class ControllerIF; }

namespace downloader
{

// Finds the pedal and carries out one update at a time. Every use of the
// link, searches included, runs on its worker thread, so that the message
// thread never waits for a port. An update, on the worker: make sure the link
// is on a pedal in boot mode, have the model's image collected, stream it
// with fixed pauses, find the restarted pedal and read its SVN number back.
// Reports to the controller only by messages, each update's outcome once.
class Downloader final : public DownloaderInterface, public juce::Thread
{
public:
    // The observer, if any, must outlive the downloader.
    Downloader(controller::ControllerIF& controller, midi::MidiIf& midi, bool autoUpdate, Pacing pacing = {},
               PacingObserver* observer = nullptr);

    // Stops the worker without ever killing it: its waits wake at once.
    ~Downloader() override;

    void processMessage(message::BaseMessage& message) override;

    // From the message thread when the program closes, for good: nothing more
    // is sent to the pedal, the current job ends without an outcome, and no
    // later message starts another.
    void cancel();

    // The searches for the restarted pedal, each after the restart wait,
    // before the update fails.
    static constexpr int restartSearches = 8;
    // During the transfer the bar is told once it has moved a percent since it was last told, and at its end.
    static constexpr double progressStep = 0.01;
    // Between two looks at the port listing while no update runs: a pedal
    // plugged in or unplugged shows within two seconds, probe included.
    static constexpr int watchIntervalMs = 500;

private:
    // Where the update is, as both threads see it.
    enum class Phase
    {
        idle,        // no update: a request starts one
        requested,   // for the worker to take up
        collecting,  // the model's packets are coming in, on the message thread
        running,     // the worker streams, waits for the restart and reads the number
    };

    void run() override;
    void startWork();

    // While no update runs: follows the pedal as it is plugged in, unplugged
    // or let go by another program, probing only pairs not probed before.
    void watch();
    // Searches with the current model id and reports what it found; unless
    // always, only when that differs from the last report. A pedal in normal
    // mode that it reports is asked its revision.
    midi::Found findAndReport(const midi::Search& search, bool always);
    // Reports a search's finding, as findAndReport; false when it did not.
    bool report(midi::Found found, bool always);
    void reportRevisionOutsideBootMode();

    // One update from its request to its outcome, step by step; null only
    // when nothing is to be reported.
    std::unique_ptr<message::BaseMessage> update();
    // None once the link is open on a pedal in boot mode, searching first
    // when it is not; otherwise why the update cannot begin.
    std::optional<message::Outcome> onPedalInBootMode();
    // Has the model hand over the whole image, packet by packet; false when cancelled.
    bool collectImage();
    // The start message, the interactive start wait and every data message, with their pauses.
    bool stream();
    // None once the restarted pedal is found among pairs other than those given.
    std::optional<message::Outcome> findRestartedPedal(const juce::StringArray& others);
    std::unique_ptr<message::BaseMessage> readDeviceSvn();

    // Takes the first queued packet; false when the queue is empty.
    bool takePacket(juce::Array<juce::uint8>& packet, int& remaining);
    void postProgress();
    // Waits, but wakes at once when the thread is asked to exit; false then.
    bool pause(int milliseconds);
    bool pauseUntil(Clock::time_point deadline);

    static std::unique_ptr<message::BaseMessage> failure(message::Outcome reason);

    juce::Array<juce::Array<juce::uint8>, juce::CriticalSection> packetQueue;
    std::atomic<Phase> phase { Phase::idle };
    // Written on the message thread before the job that uses it is posted.
    std::atomic<juce::uint8> modelId { 0 };
    std::atomic<std::uint32_t> packetTotal { 0 };
    midi::MidiIf& midi;
    // The worker's own: the bar's value, the last one posted, and the last search's report.
    double progress = 0.0;
    double shownProgress = 0.0;
    bool watching = false;
    midi::Found lastFound = midi::Found::nothing;
    juce::String lastName;
    const bool autoUpdate;
    const Pacing pacing;
    PacingObserver* const observer;

    std::atomic<bool> searchPosted { false };
    std::atomic<bool> cancelled { false };
    juce::WaitableEvent jobPosted;
    juce::WaitableEvent imageCollected;
    // Every pause's, which the cancel ends.
    Sleeper sleeper;
};

} // namespace downloader
