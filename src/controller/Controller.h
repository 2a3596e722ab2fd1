#pragma once

#include "ControllerIF.h"

#include "message/MessageType.h"
#include "message/SVNUpdate.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace view { class ViewInterface; }
namespace model { class ModelInterface; }
namespace downloader { class DownloaderInterface; }

namespace controller
{

// The hub: routes every message between the view, the model and the downloader,
// starts and judges an update, and keeps the result that becomes the exit code.
// The program's phase and the last update's outcome live here alone; the
// window's button and status line are drawn from them (show). Runs on the
// message thread only.
class Controller final : public ControllerIF
{
public:
    // How a CloseRequest ends the program; by default the running JUCE application is asked to quit.
    using QuitRequest = std::function<void()>;

    Controller();
    explicit Controller(QuitRequest quit);

    void setPeers(view::ViewInterface* view, model::ModelInterface* model,
                  downloader::DownloaderInterface* downloader);

    // Posts the start sequence; call once, before the message loop runs.
    void start(int interactive);

    void processMessage(message::BaseMessage& message) override;

    // Interactive, 0 unless an update failed; unattended, -1 unless the pedal
    // reported the image's number. From any thread: a program that cannot end
    // in order still ends with it.
    std::int32_t getResult() const { return result; }

    // The last update's outcome; none before the first or while one runs.
    // Unattended, a run closed before its update began has one too: Closed.
    std::optional<message::Outcome> getOutcome() const { return outcome; }

    // Ends the program now, asking nothing: an update cut short has failed.
    // The system's close (log-out, shut-down) comes here, and has asked to
    // quit by the time this returns.
    void close();

    // What the status line says of an outcome.
    static juce::String textOf(message::Outcome outcome);
    // The last outcome's line for standard error: its status, after the
    // pedal and its revision when it was not updated for not being in boot mode.
    juce::String outcomeLine() const;

private:
    enum class Phase
    {
        starting,    // the first search has not answered yet
        idle,        // no update runs
        searching,   // an update was asked for; the pedal is looked for
        collecting,  // the pedal in boot mode is found; the model hands out the image
        writing,     // from the first packet sent to the outcome: the pedal's firmware is being replaced
        closing,
    };

    static void post(message::Listener* peer, message::BaseMessage* message);

    bool updateRuns() const { return phase == Phase::searching || transferBegun(); }
    bool transferBegun() const { return phase == Phase::collecting || phase == Phase::writing; }
    // An update runs, or, unattended, the run has had no outcome yet.
    bool outcomeOwed() const { return updateRuns() || (interactive == 0 && ! outcome); }
    void startUpdate();
    // The outcome and the exit code's result that follows from it.
    void record(message::Outcome outcome);
    // Decides the update's outcome, once: the first that is known stands.
    void finish(message::Outcome outcome);
    // Interactively, a close while the firmware is being written asks the person first.
    void onCloseRequest();
    // After the close: an outcome that was on its way before it.
    void recordLateOutcome(message::BaseMessage& message);
    // True when both numbers are known, so that they can be compared.
    bool recordSvn(std::int32_t svnNumber, std::int32_t source);
    std::optional<message::Outcome> compareSvn(const message::SVNUpdate& svn);
    // The pedal as a search found it: none (an empty name), one, or one that
    // another program holds; or no MIDI system to search.
    void onSearchReport(const juce::String& name, bool held, bool midiAbsent = false);

    // The update button and the status line, as the phase and outcome have them.
    void show();
    juce::String statusText() const;
    juce::String outcomeText() const;
    // A pedal in normal mode: whether it needs the image, once its revision is known.
    juce::String notInBootModeText() const;

    view::ViewInterface* view = nullptr;
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* downloader = nullptr;
    std::int32_t deviceSvn = message::noSvnNumber;
    std::int32_t imageSvn = message::noSvnNumber;
    std::int32_t interactive = 1;
    Phase phase = Phase::starting;
    // The person is being asked whether to stop the update.
    bool closeAsked = false;
    // The phase that the close ended: only a transfer's own number may still decide it.
    Phase closedIn = Phase::starting;
    // The last update's; none while one runs or before the first.
    std::optional<message::Outcome> outcome;
    // The pedal as last found; empty when none was.
    juce::String deviceName;
    // True while the pedal found is one that another program holds.
    bool deviceHeld = false;
    // True while the last search found no MIDI system on this computer.
    bool noMidi = false;
    std::atomic<std::int32_t> result { 0 };
    // What the view shows now: its button starts enabled, its status empty.
    bool buttonShown = true;
    juce::String statusShown;
    QuitRequest quit;
};

} // namespace controller
