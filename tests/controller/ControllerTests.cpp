/*
 * Drives a controller through its messages and checks what reaches the view, the model and the
 * downloader, how often it asks to quit, and which result and outcome it reports. Messages go in
 * through sendMessage, the loop is drained, and the peers' records are then read. A typical run is
 * start, the image's revision, a pedal found, the update request, the first packet, then an
 * outcome; unattended, the pedal found stands in for the request. The records pile up until
 * cleared, so a case either clears them before the step it judges or folds the whole record into
 * the window's final state.
 */
#include "controller/Controller.h"
#include "downloader/DownloaderInterface.h"
#include "message/Messages.h"
#include "model/ModelInterface.h"
#include "support/MessageLoopTest.h"
#include "support/MessageRecord.h"
#include "support/TrackedMessage.h"
#include "view/ViewInterface.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::MessageRecord;
using testing_support::Recording;
using testing_support::TrackedMessage;

namespace
{

using T = message::MessageType;
using message::code;

// A controller wired to three recording peers; quitting is counted, not done.
class ControllerTest : public testing_support::MessageLoopTest
{
protected:
    // The peers are set here and not at the controller's construction because each peer takes the
    // controller by reference and so has to be built after it. By the time this body runs, all of
    // them exist.
    ControllerTest()
    {
        controller.setPeers(&view, &model, &downloader);
    }

    // Delivers one message to the controller and everything that follows from it.
    void deliver(message::BaseMessage* m)
    {
        controller.sendMessage(m);
        drain();
    }

    // Empties the records only. The controller keeps its phase, the pedal it knows and its result,
    // and quits keeps its count.
    void clearAll()
    {
        view.clear();
        model.clear();
        downloader.clear();
    }

    // The start sequence's answers from the model, as the image gives them.
    void startAndAnswer(int interactive)
    {
        controller.start(interactive);
        drain();
        // 1550 is the image's revision throughout: a device number of 1550 after the transfer is a
        // success, while 1551 or 1500 is a failure.
        deliver(new message::SVNUpdate(1550, message::SvnSource::Image));
        // The message that turned the button off at the start is dropped here too, so a later fold
        // of the view's record begins from the defaults of Shown.
        clearAll();
    }

    // A controller of its own, for a case that must not see another's state:
    // started, with the image's number on its way, its quits counted here.
    struct Fresh
    {
        // Only the controller and the view are new. The model and the downloader are the
        // fixture's, so their records also hold what earlier cases left, and quits is the
        // fixture's count, which a case sets to 0 first. Nothing is drained here: the caller
        // drains after adding its own messages.
        Fresh(ControllerTest& test, int interactive) : controller([&test] { ++test.quits; })
        {
            controller.setPeers(&view, &test.model, &test.downloader);
            controller.start(interactive);
            controller.sendMessage(new message::SVNUpdate(1550, message::SvnSource::Image));
        }

        // Declared before the view, whose initialiser takes it by reference; members are built in
        // the order of declaration and destroyed in reverse.
        controller::Controller controller;
        Recording<view::ViewInterface> view { controller };
    };

    // Comes before the controller, whose quit callback adds to it, and the controller comes before
    // the recordings that refer to it. Changing this order would hand out references to members
    // not yet built.
    int quits = 0;
    controller::Controller controller { [this] { ++quits; } };
    Recording<view::ViewInterface> view { controller };
    Recording<model::ModelInterface> model { controller };
    Recording<downloader::DownloaderInterface> downloader { controller };
};

// The status lines in the order they were sent, with button, device and progress messages left
// out, so a whole run can be compared as one list of phases.
std::vector<juce::String> texts(const MessageRecord& r)
{
    std::vector<juce::String> out;
    for (size_t i = 0; i < r.count(); ++i)
        if (r.at(i).type == code(T::TextMessage))
            out.push_back(r.as<message::TextMessage>(i).text);
    return out;
}

// The window as the messages recorded so far leave it.
struct Shown
{
    // True until a message says otherwise, so a false in the result proves that a disable message
    // is in the record. A record cleared after the start no longer holds that message.
    bool buttonEnabled = true;
    juce::String status;
    juce::String device;
};

// Replays the record from its beginning, and the last message of each kind wins: a DeviceFound and
// then a DeviceRestarting for "Kelvo boot" give "Kelvo boot (restarting)". Button, status and
// device are independent, and a message not listed here, such as MidiUnavailable, leaves all three
// as they were.
Shown shownBy(const MessageRecord& r)
{
    Shown shown;
    for (size_t i = 0; i < r.count(); ++i)
    {
        const auto type = r.at(i).type;
        if (type == code(T::UpdateButtonEnable) || type == code(T::UpdateButtonDisable))
            shown.buttonEnabled = type == code(T::UpdateButtonEnable);
        else if (type == code(T::TextMessage))
            shown.status = r.as<message::TextMessage>(i).text;
        else if (type == code(T::DeviceFound))
            shown.device = r.as<message::DeviceFound>(i).text;
        else if (type == code(T::DeviceNotFound))
            shown.device = "Not found";
        else if (type == code(T::DeviceInUse))
            shown.device = r.as<message::DeviceInUse>(i).text + " (in use)";
        else if (type == code(T::DeviceRestarting))
            shown.device = r.as<message::DeviceRestarting>(i).text + " (restarting)";
        else if (type == code(T::SeveralDevicesFound))
            shown.device = "Several pedals";
    }
    return shown;
}

// These texts are compared character for character with what the controller sends, so a change of
// wording there needs the same change here.
const juce::String searching = "Looking for the pedal";
const juce::String ready = "Ready. Press update to start";
const juce::String connect = "Connect the pedal in boot mode: hold the footswitch while powering it up (see Help)";
const juce::String updating = "Updating the firmware. Do not unplug the pedal";
const juce::String succeeded = "Firmware upgrade successful";
const juce::String failed = "Firmware upgrade failed. Please try again";
const juce::String notInBootMode = "Device is not in boot mode: hold the footswitch while powering it up (see Help)";

// The model's first packet: the transfer has begun.
message::BaseMessage* firstPacket()
{
    // A device's revision is judged as an outcome only after this message. Cases that end an
    // update by a number therefore send it first, while those that end it by an UpdateStatus can
    // do without.
    return new message::NextPackageResponse(0, 491, { 0xF0, 0xF7 });
}

} // namespace

TEST_F(ControllerTest, StartSequenceAsksTheModelAndLastForTheModelId)
{
    controller.start(1);
    drain();

    EXPECT_THAT(view.types(), ElementsAre(code(T::UpdateButtonDisable), code(T::TextMessage)));
    EXPECT_EQ(shownBy(view).status, searching) << "the first search is under way";
    // ElementsAre checks the order as well as the content, so moving the ModelIdRequest forward
    // fails here. Its answer is the one that the controller passes on to the downloader.
    EXPECT_THAT(model.types(), ElementsAre(code(T::ProductInfoRequest), code(T::SVNNumberRequest),
                                           code(T::ModelIdRequest)));
    EXPECT_THAT(downloader.types(), IsEmpty());
}

// For each code that the controller only passes on: which peer gets what.
TEST_F(ControllerTest, RoutesEachCodeToItsPeers)
{
    // An empty list means that the peer must receive nothing, so a row with three empty lists
    // describes a code that the controller swallows.
    struct Route
    {
        std::function<message::BaseMessage*()> make;
        std::vector<int> toView, toModel, toDownloader;
        bool forwardsSameObject;
    };
    // DeviceFound goes to two peers, so its row makes no claim about the same object being
    // forwarded. The button messages and the product and revision requests are swallowed when they
    // come in from outside: the controller sends those itself.
    const std::vector<Route> routes = {
        { [] { return new message::HelpRequest(); }, {}, { code(T::HelpRequest) }, {}, true },
        { [] { return new message::HelpResponse("help"); }, { code(T::HelpResponse) }, {}, {}, true },
        { [] { return new message::ProductInfoRequest(); }, {}, {}, {}, false },
        { [] { return new message::ProductInfoResponse("p"); }, { code(T::ProductInfoResponse) }, {}, {}, true },
        { [] { return new message::UpdateButtonEnable(); }, {}, {}, {}, false },
        { [] { return new message::UpdateButtonDisable(); }, {}, {}, {}, false },
        { [] { return new message::TextMessage("t"); }, { code(T::TextMessage) }, {}, {}, true },
        { [] { return new message::NextPackageRequest(); }, {}, { code(T::NextPackageRequest) }, {}, true },
        { [] { return new message::ProgressUpdate(0.5); }, { code(T::ProgressUpdate) }, {}, {}, true },
        { [] { return new message::ModelIdRequest(); }, {}, { code(T::ModelIdRequest) }, {}, true },
        { [] { return new message::ModelIdResponse(0x21); }, {}, {}, { code(T::ModelIdResponse) }, true },
        { [] { return new message::SVNNumberRequest(); }, {}, {}, {}, false },
        { [] { return new message::DeviceFound("Kelvo boot"); }, { code(T::DeviceFound) }, {},
          { code(T::DeviceFound) }, false },
    };

    startAndAnswer(1);
    // The first pedal found also turns the button on and changes the status. With that done
    // beforehand, the same report in the table's last row gives the view a DeviceFound and nothing
    // more.
    deliver(new message::DeviceFound("Kelvo boot"));

    for (const auto& route : routes)
    {
        clearAll();
        auto* m = route.make();
        // Read before the delivery because the message is the controller's from then on, and one
        // that no peer receives may be gone afterwards.
        const int type = m->type;
        deliver(m);

        EXPECT_EQ(view.types(), route.toView) << "code " << type;
        EXPECT_EQ(model.types(), route.toModel) << "code " << type;
        EXPECT_EQ(downloader.types(), route.toDownloader) << "code " << type;

        if (route.forwardsSameObject)
        {
            // Compares addresses only and does not look into m. The records still hold what they
            // received, as nothing has cleared them since the delivery.
            const MessageRecord* peers[] = { &view, &model, &downloader };
            bool found = false;
            for (auto* peer : peers)
                for (size_t i = 0; i < peer->count(); ++i)
                    found = found || &peer->at(i) == m;
            EXPECT_TRUE(found) << "code " << type << " is forwarded as the same object";
        }
    }
}

TEST_F(ControllerTest, UnassignedNegativeAndTooLargeCodesDoNothing)
{
    controller.start(0);
    drain();
    clearAll();

    // Takes in gaps within the range of codes, a negative one, the first past the last type, and 1
    // << 30, which is far outside. An unattended run is used, where a code wrongly taken for an
    // outcome would also show as a quit.
    for (int unknown : { 8, 9, 18, -1, code(message::lastMessageType) + 1, 1 << 30 })
        deliver(new TrackedMessage(unknown));

    EXPECT_EQ(view.count() + model.count() + downloader.count(), 0u);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(controller.getResult(), -1) << "unattended, as it was before any outcome";
}

// One interactive update, step by step: the window's button, status line and
// device line as each message leaves them.
TEST_F(ControllerTest, TheWindowFollowsOneUpdateThroughItsPhases)
{
    // The expected values describe the window after the message. The record is not cleared between
    // steps, so a message that changes nothing, such as the progress of 0.6, must leave the values
    // of the step before.
    struct Step
    {
        const char* what;
        std::function<message::BaseMessage*()> message;
        bool buttonEnabled;
        juce::String status;
        juce::String device;
    };
    const Step steps[] = {
        { "found in boot mode", [] { return new message::DeviceFound("Kelvo boot"); }, true, ready, "Kelvo boot" },
        { "update clicked", [] { return new message::UpdateRequest(); }, false, searching, "Kelvo boot" },
        { "the image starts coming", [] { return new message::NextPackageResponse(0, 491, { 0xF0, 0xF7 }); },
          false, updating, "Kelvo boot" },
        { "progress", [] { return new message::ProgressUpdate(0.6); }, false, updating, "Kelvo boot" },
        { "restarting", [] { return new message::DeviceRestarting("Kelvo boot"); }, false, updating,
          "Kelvo boot (restarting)" },
        { "back after its restart", [] { return new message::DeviceFound("Kelvo"); }, false, updating, "Kelvo" },
        // Back in normal mode: nothing to update, so the button stays off.
        { "its number is the image's", [] { return new message::SVNUpdate(1550, message::SvnSource::Device); },
          false, succeeded, "Kelvo" },
    };

    startAndAnswer(1);
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        deliver(step.message());
        const auto shown = shownBy(view);
        EXPECT_EQ(shown.buttonEnabled, step.buttonEnabled);
        EXPECT_EQ(shown.status, step.status);
        EXPECT_EQ(shown.device, step.device);
    }
    // The pedal is back in normal mode, so no button message comes with the outcome: the status is
    // the last message and the full bar the one before it. With a pedal in boot mode a button
    // message would stand between them.
    EXPECT_EQ(view.as<message::ProgressUpdate>(view.count() - 2).value, 1.0) << "a full bar with the outcome";
    EXPECT_EQ(controller.getResult(), 0);
}

// From the click to the outcome a further request changes nothing: the
// model is not rewound and the downloader not asked again.
TEST_F(ControllerTest, ARequestWhileAnUpdateRunsIsNoSecondUpdate)
{
    startAndAnswer(1);
    deliver(new message::DeviceFound("Kelvo boot"));
    deliver(new message::UpdateRequest());
    EXPECT_THAT(model.types(), ElementsAre(code(T::UpdateRequest)));
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound), code(T::UpdateRequest)));

    // Tries the second request in both phases of a running update. The null entry adds no message
    // and so keeps the search phase that the click began; the packet then moves on to the
    // transfer.
    for (const auto& next : std::vector<std::function<message::BaseMessage*()>> {
             [] { return nullptr; },  // still searching
             [] { return new message::NextPackageResponse(0, 491, { 0xF0, 0xF7 }); } })
    {
        if (auto* m = next())
            deliver(m);
        // Drops what the change of phase itself sent, so the empty lists below speak of the
        // repeated request alone.
        clearAll();
        deliver(new message::UpdateRequest());
        EXPECT_THAT(model.types(), IsEmpty());
        EXPECT_THAT(downloader.types(), IsEmpty());
    }

    // After the outcome a retry is a new update.
    deliver(new message::UpdateStatus(1));
    clearAll();
    // No new DeviceFound is needed for the retry: the controller still knows the pedal in boot
    // mode from before the failure.
    deliver(new message::UpdateRequest());
    EXPECT_THAT(model.types(), ElementsAre(code(T::UpdateRequest)));
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::UpdateRequest)));
}

// One update has one outcome, the first that is known; the window and the
// exit code both tell it.
TEST_F(ControllerTest, TheFirstOutcomeStands)
{
    using Make = std::function<message::BaseMessage*()>;
    // texts holds each status line from the start on, not just the last, so an extra line from a
    // second outcome would fail the comparison too.
    struct Case
    {
        const char* what;
        int interactive;
        std::vector<Make> events;  // after the update has started
        std::vector<juce::String> texts;
        int result;
    };
    const Make success = [] { return new message::SVNUpdate(1550, message::SvnSource::Device); };
    const Make otherNumber = [] { return new message::SVNUpdate(1551, message::SvnSource::Device); };
    const Make failure = [] { return new message::UpdateStatus(message::code(message::Outcome::Failed)); };
    const Make notBoot = [] { return new message::UpdateStatus(message::code(message::Outcome::NotInBootMode)); };
    const Make foundNotBoot = [] { return new message::DeviceFound("Kelvo"); };
    const Make started = firstPacket;
    // Interactively the lines begin searching, ready, searching: the start, the pedal found, the
    // click. Unattended, the pedal found starts the update itself, so searching stands until the
    // first packet. In the case of another number, 1551 against the image's 1550 gives the
    // failure, and the later success report adds no line.
    const Case cases[] = {
        { "unattended: a success, then the bound's failure", 0, { started, success, failure },
          { searching, updating, succeeded }, 0 },
        { "unattended: a failure, then the image's number", 0, { started, failure, success },
          { searching, updating, failed }, -1 },
        { "a retry on a pedal not in boot mode", 1, { foundNotBoot, notBoot },
          { searching, ready, searching, notInBootMode }, -1 },
        { "another number, then a success report", 1,
          { started, otherNumber, [] { return new message::UpdateStatus(0); } },
          { searching, ready, searching, updating, failed }, -1 },
        // A revision that a pedal in normal mode tells before any transfer judges nothing.
        { "unattended: the image's number before the transfer", 0, { success, started, failure },
          { searching, updating, failed }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        quits = 0;
        Fresh fresh(*this, c.interactive);
        fresh.controller.sendMessage(new message::DeviceFound("Kelvo boot"));
        if (c.interactive != 0)
            fresh.controller.sendMessage(new message::UpdateRequest());
        for (const auto& event : c.events)
            fresh.controller.sendMessage(event());
        // Nothing is drained until every event has been sent, so the second outcome is already on
        // its way when the first one is reached.
        drain();

        EXPECT_EQ(texts(fresh.view), c.texts);
        EXPECT_EQ(fresh.controller.getResult(), c.result);
        // Unattended, the first outcome quits and the second must not quit again; interactively,
        // an outcome leaves the window open.
        EXPECT_EQ(quits, c.interactive == 0 ? 1 : 0);
    }
}

TEST_F(ControllerTest, AfterCloseRequestNothingIsForwardedOrPosted)
{
    controller.start(1);
    drain();
    deliver(new message::CloseRequest());
    EXPECT_EQ(quits, 1);
    clearAll();

    deliver(new message::HelpRequest());
    deliver(new message::DeviceFound("Kelvo boot"));
    deliver(new message::UpdateRequest());
    deliver(new message::SVNUpdate(1550, message::SvnSource::Image));
    deliver(new message::SVNUpdate(1551, message::SvnSource::Device));
    deliver(new message::UpdateStatus(1));
    deliver(new message::ProgressUpdate(1.0));
    EXPECT_EQ(view.count() + model.count() + downloader.count(), 0u);
    EXPECT_EQ(quits, 1);
    // The failure sent after the close has not changed this: with no update begun, an interactive
    // close counts as no error.
    EXPECT_EQ(controller.getResult(), 0) << "closed before any update";

    // Messages of other kinds are ignored after a close, but this one calls the quit callback
    // again, so the callback has to bear being called more than once.
    deliver(new message::CloseRequest());
    EXPECT_EQ(quits, 2) << "a further CloseRequest asks to quit again";
}

// A close while an update runs is its outcome, a failure, unless the update's
// own outcome was already on its way (posted before the quit): then the exit
// code tells that one. Unattended, only a success earns 0.
TEST_F(ControllerTest, ACloseDuringAnUpdateFailsItUnlessItsOutcomeWasOnItsWay)
{
    using Late = std::function<message::BaseMessage*()>;
    // late holds what is sent after the CloseRequest and before the drain, in other words what the
    // controller still receives once it has closed.
    struct Case
    {
        const char* what;
        int interactive;
        bool updateRuns;
        std::vector<Late> late;
        int result;
    };
    const Late failure = [] { return new message::UpdateStatus(1); };
    const Late success = [] { return new message::UpdateStatus(0); };
    const Late otherNumber = [] { return new message::SVNUpdate(1551, message::SvnSource::Device); };
    const Late sameNumber = [] { return new message::SVNUpdate(1550, message::SvnSource::Device); };
    const Late notFound = [] { return new message::DeviceNotFound(); };
    // With a failure and then a success on their way, the first counts, and the result is -1. A
    // number equal to the image's with no update running proves nothing: the interactive result
    // stays at the 0 it had.
    const Case cases[] = {
        { "interactive, no update", 1, false, {}, 0 },
        { "interactive, no update, a stray success", 1, false, { sameNumber }, 0 },
        { "interactive, cut short", 1, true, {}, -1 },
        { "interactive, a failure on its way", 1, true, { failure }, -1 },
        { "interactive, the image's number on its way", 1, true, { sameNumber }, 0 },
        { "interactive, another number on its way", 1, true, { otherNumber }, -1 },
        { "interactive, a failure then a success on their way", 1, true, { failure, success }, -1 },
        { "unattended, closed during the first search", 0, false, {}, -1 },
        { "unattended, no pedal on its way", 0, false, { notFound }, -1 },
        { "unattended, cut short", 0, true, {}, -1 },
        { "unattended, a failure on its way", 0, true, { failure }, -1 },
        { "unattended, the image's number on its way", 0, true, { sameNumber }, 0 },
        { "unattended, a success on its way", 0, true, { success }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        quits = 0;
        Fresh fresh(*this, c.interactive);
        if (c.updateRuns)
        {
            fresh.controller.sendMessage(new message::DeviceFound("Kelvo boot"));
            if (c.interactive != 0)
                fresh.controller.sendMessage(new message::UpdateRequest());
            // Without the packet the transfer would not have begun, and the image's number
            // arriving late would not count as a success.
            fresh.controller.sendMessage(firstPacket());
        }
        drain();
        // Cleared after the drain and before the close, so the empty record expected below means
        // that neither the close nor a late message reached the window.
        fresh.view.clear();

        fresh.controller.sendMessage(new message::CloseRequest());
        for (const auto& message : c.late)
            fresh.controller.sendMessage(message());
        drain();

        EXPECT_EQ(fresh.controller.getResult(), c.result);
        EXPECT_EQ(quits, 1) << "nothing is posted after the close";
        EXPECT_THAT(fresh.view.types(), IsEmpty());
    }
}

TEST_F(ControllerTest, AutoUpdateStartsOnceAtTheFirstDeviceWhateverItsName)
{
    startAndAnswer(0);

    // The name lacks "boot", yet the update starts: unattended, the downloader is left to decide
    // whether the pedal can be updated. It hears of the pedal first and is asked to update it
    // second.
    deliver(new message::DeviceFound("Kelvo"));
    EXPECT_THAT(view.types(), ElementsAre(code(T::DeviceFound))) << "still looking for the pedal in boot mode";
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound), code(T::UpdateRequest)));

    clearAll();
    deliver(new message::DeviceFound("Kelvo boot"));
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound))) << "no second update";
    EXPECT_THAT(view.types(), ElementsAre(code(T::DeviceFound))) << "the button stays disabled";
}

TEST_F(ControllerTest, InteractiveNameTestLooksForBootAnywhereInAnyCase)
{
    // The four letters must stand together, so "Kelvo bo ot" does not match. An empty name counts
    // as no pedal at all: its status is the advice to connect one, not the one about boot mode.
    const std::pair<const char*, bool> cases[] = {
        { "Kelvo boot", true }, { "KelvoBOOTloader", true }, { "bOoT", true },
        { "Kelvo", false },     { "Kelvo bo ot", false },    { "", false },
    };
    startAndAnswer(1);

    for (const auto& [name, enabled] : cases)
    {
        // The record runs on from name to name, so where the state stays the same, as from the
        // first name to the second, the fold keeps the earlier button and status.
        deliver(new message::DeviceFound(name));
        const auto shown = shownBy(view);
        EXPECT_EQ(shown.device, name);
        EXPECT_EQ(shown.buttonEnabled, enabled) << name;
        EXPECT_EQ(shown.status, enabled ? ready : juce::String(name).isEmpty() ? connect : notInBootMode) << name;
    }
}

TEST_F(ControllerTest, DeviceNotFoundClosesWithFailureOnlyInAutoUpdateBeforeAnyDevice)
{
    // With a pedal found before, the unattended update is already running, so a DeviceNotFound no
    // longer ends the run by itself. Interactively it never does, as the user can still connect a
    // pedal.
    struct Case
    {
        int interactive;
        bool foundBefore;
        int result, quits;
    };
    // Unattended, the result stays at -1 until an update succeeds.
    for (const auto& c : { Case { 0, false, -1, 1 }, Case { 0, true, -1, 0 }, Case { 1, false, 0, 0 } })
    {
        controller::Controller fresh([this] { ++quits; });
        Recording<view::ViewInterface> freshView { fresh };
        fresh.setPeers(&freshView, &model, &downloader);
        quits = 0;
        fresh.start(c.interactive);
        drain();
        if (c.foundBefore)
            fresh.sendMessage(new message::DeviceFound("Kelvo"));
        fresh.sendMessage(new message::DeviceNotFound());
        drain();

        EXPECT_EQ(fresh.getResult(), c.result) << c.interactive << c.foundBefore;
        EXPECT_EQ(quits, c.quits) << c.interactive << c.foundBefore;
        // Here the view's record still holds the start's disable message, so false is a real
        // finding; in a cleared record the default would have been true.
        EXPECT_FALSE(shownBy(freshView).buttonEnabled);
    }
}

// The search goes on while the window is idle: the window follows each report.
TEST_F(ControllerTest, TheWindowFollowsThePedalAsItComesGoesAndIsHeld)
{
    const juce::String inUse = "The pedal is in use by another program. Quit that program and try again";
    const juce::String noMidi =
        "MIDI is not available on this computer. Check that its sound drivers (with MIDI) are loaded";
    struct Step
    {
        // Each report is made once, when the array is built, and is given away by deliver, so a
        // step can be played only once. Cases that run in several controllers use functions that
        // make a new message each time.
        message::BaseMessage* report;
        Shown shown;
    };
    // The start's own messages stay in the record: the button was turned off then.
    controller.start(1);
    drain();
    // Two pairs of steps matter most. After a pedal in boot mode, one in normal mode must turn the
    // button off again; and MidiUnavailable changes the status alone, so the device line keeps the
    // "Not found" of the step before.
    const Step steps[] = {
        { new message::DeviceNotFound(), { false, connect, "Not found" } },
        { new message::DeviceInUse("Kelvo boot"), { false, inUse, "Kelvo boot (in use)" } },
        { new message::DeviceFound("Kelvo boot"), { true, ready, "Kelvo boot" } },
        { new message::DeviceFound("Kelvo"), { false, notInBootMode, "Kelvo" } },
        { new message::DeviceNotFound(), { false, connect, "Not found" } },
        { new message::MidiUnavailable(), { false, noMidi, "Not found" } },
        { new message::DeviceFound("Kelvo boot"), { true, ready, "Kelvo boot" } },
    };
    for (const auto& step : steps)
    {
        deliver(step.report);
        const auto shown = shownBy(view);
        EXPECT_EQ(shown.buttonEnabled, step.shown.buttonEnabled) << step.shown.device;
        EXPECT_EQ(shown.status, step.shown.status) << step.shown.device;
        EXPECT_EQ(shown.device, step.shown.device);
    }
    EXPECT_EQ(controller.getResult(), 0);
}

TEST_F(ControllerTest, AutoUpdateEndsAtOnceWithItsReasonWhenThePedalIsHeldOrThereIsNoMidi)
{
    const std::pair<std::function<message::BaseMessage*()>, message::Outcome> cases[] = {
        { [] { return new message::DeviceInUse("Kelvo boot"); }, message::Outcome::InUse },
        { [] { return new message::MidiUnavailable(); }, message::Outcome::NoMidi },
    };
    for (const auto& [report, reason] : cases)
    {
        SCOPED_TRACE(message::code(reason));
        quits = 0;
        Fresh fresh(*this, 0);
        drain();
        // The model's and the downloader's records are shared between the cases, so they are
        // emptied before the report whose effects are checked.
        clearAll();
        fresh.controller.sendMessage(report());
        drain();

        EXPECT_EQ(fresh.controller.getResult(), -1);
        // The result is -1 for both cases, so only the outcome tells them apart.
        EXPECT_EQ(fresh.controller.getOutcome(), reason);
        EXPECT_EQ(quits, 1);
        EXPECT_THAT(downloader.types(), IsEmpty()) << "no update";
    }
}

// Within an update: the outcome once both numbers are known.
TEST_F(ControllerTest, ComparesTheNumbersOnceBothAreKnown)
{
    // compares tells whether an outcome is expected at all; failed has a meaning only when it is
    // true.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> updates; // number, source
        bool compares;
        bool failed;
    };
    // In these pairs source 3 is the image and source 2 the device. A number from source 0, 1 or 4
    // makes the controller forget the image's number, so the device's 1550 that follows has
    // nothing to be compared with. A device's -1 is no revision and gives no outcome, not even a
    // failure.
    const Case cases[] = {
        { "image then equal device", { { 1550, 3 }, { 1550, 2 } }, true, false },
        { "device first, then image", { { 1550, 2 }, { 1550, 3 } }, true, false },
        { "device higher", { { 1550, 3 }, { 1678, 2 } }, true, true },
        { "device lower", { { 1550, 3 }, { 1500, 2 } }, true, true },
        { "device only", { { 1550, 2 } }, false, false },
        { "device reports -1", { { 1550, 3 }, { -1, 2 } }, false, false },
        { "source 0 clears", { { 1550, 3 }, { 1550, 0 }, { 1550, 2 } }, false, false },
        { "source 1 clears", { { 1550, 3 }, { 1550, 1 }, { 1550, 2 } }, false, false },
        { "source 4 clears", { { 1550, 3 }, { 1550, 4 }, { 1550, 2 } }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built by hand because Fresh would send the image's number at once, and then neither
        // "device only" nor "device first" could be tried.
        controller::Controller fresh([] {});
        Recording<view::ViewInterface> freshView { fresh };
        fresh.setPeers(&freshView, &model, &downloader);
        fresh.start(1);
        fresh.sendMessage(new message::DeviceFound("Kelvo boot"));
        fresh.sendMessage(new message::UpdateRequest());
        fresh.sendMessage(firstPacket());
        drain();
        // The start, the pedal found, the click and the packet have all left messages in the view;
        // what is recorded from here on comes from the numbers.
        freshView.clear();
        for (const auto& [number, source] : c.updates)
            fresh.sendMessage(new message::SVNUpdate(number, source));
        drain();

        // The pedal's numbers go on to the device line; the rest is the outcome.
        std::vector<int> shown;
        for (const auto type : freshView.types())
            if (type != code(T::SVNUpdate))
                shown.push_back(type);
        if (! c.compares)
        {
            EXPECT_THAT(shown, IsEmpty());
            continue;
        }
        // Only a success fills the bar.
        std::vector<int> expected { code(T::UpdateButtonEnable), code(T::TextMessage) };
        if (! c.failed)
            expected.insert(expected.begin(), code(T::ProgressUpdate));
        // The button is turned on because the last pedal found is in boot mode. The order counts
        // as well: bar, button, status on a success, and the last two on a failure.
        ASSERT_EQ(shown, expected);
        EXPECT_EQ(texts(freshView).back(), c.failed ? failed : succeeded);
        EXPECT_EQ(fresh.getResult(), c.failed ? -1 : 0);
    }
}

// The bar only shows: no progress value, 1.0 included, ends a run.
TEST_F(ControllerTest, ProgressClosesNothing)
{
    for (const int interactive : { 0, 1 })
    {
        quits = 0;
        // No peers are set, so the controller handles the start and these messages with nobody to
        // pass them to. Only the quit callback is of interest.
        controller::Controller fresh([this] { ++quits; });
        fresh.start(interactive);
        fresh.sendMessage(new message::DeviceFound("Kelvo boot"));
        // The last value is the next double above 1.0, for a progress that rounding has carried
        // just past the end.
        for (const double progress : { 0.6, 1.0, 1.0000000000000002 })
            fresh.sendMessage(new message::ProgressUpdate(progress));
        drain();
        EXPECT_EQ(quits, 0) << interactive;
    }
}

TEST_F(ControllerTest, GetResultFollowsEachUpdatesOutcome)
{
    startAndAnswer(1);
    EXPECT_EQ(controller.getResult(), 0) << "nothing attempted";
    deliver(new message::DeviceFound("Kelvo boot"));
    // Each round is a full update whose outcome replaces the one before: 1 gives -1, 0 brings the
    // result back to 0, and 7 gives -1 again.
    for (const auto& [failed, result] : { std::pair { 1, -1 }, { 0, 0 }, { 7, -1 } })
    {
        deliver(new message::UpdateRequest());
        deliver(new message::UpdateStatus(failed));
        EXPECT_EQ(controller.getResult(), result) << "any non-zero value is a failure: " << failed;
    }
}

TEST_F(ControllerTest, AutoUpdateSetsTheResultBeforeItQuits)
{
    // A value that getResult does not return, so it shows if the callback has not run.
    int resultAtQuit = 42;
    // The callback names the controller that is still being built. That holds because it runs only
    // at the quit, long after the construction is complete.
    controller::Controller autoController([&] { resultAtQuit = autoController.getResult(); });
    Recording<view::ViewInterface> v { autoController };
    autoController.setPeers(&v, &model, &downloader);
    autoController.start(0);
    autoController.sendMessage(new message::SVNUpdate(1550, message::SvnSource::Image));
    autoController.sendMessage(new message::DeviceFound("Kelvo boot"));
    autoController.sendMessage(firstPacket());
    autoController.sendMessage(new message::SVNUpdate(1500, message::SvnSource::Device));
    drain();

    EXPECT_EQ(resultAtQuit, -1);
    EXPECT_THAT(texts(v), ElementsAre(searching, updating, failed));
}

TEST_F(ControllerTest, UpdateRequestRewindsTheModelBeforeTheDownloaderCanAsk)
{
    // The downloader answers an UpdateRequest with a packet request, which must
    // reach the model after the model's own UpdateRequest.
    class AskingDownloader final : public downloader::DownloaderInterface
    {
    public:
        using DownloaderInterface::DownloaderInterface;
        void processMessage(message::BaseMessage& m) override
        {
            // Asks from within its own handling of the request, the earliest moment at which a
            // downloader can ask.
            if (m.type == code(T::UpdateRequest))
                sendToController(new message::NextPackageRequest());
        }
    };
    AskingDownloader asking { controller };
    controller.setPeers(&view, &model, &asking);
    startAndAnswer(1);
    deliver(new message::DeviceFound("Kelvo boot"));
    clearAll();

    deliver(new message::UpdateRequest());
    // The reverse order would have the model answer from its old position and rewind only
    // afterwards.
    EXPECT_THAT(model.types(), ElementsAre(code(T::UpdateRequest), code(T::NextPackageRequest)));
    EXPECT_THAT(texts(view), ElementsAre(searching));
}

TEST_F(ControllerTest, AutoUpdateKeepsTheButtonDisabledThroughout)
{
    startAndAnswer(0);
    deliver(new message::DeviceFound("Kelvo boot"));
    for (int i = 0; i < 3; ++i)
        deliver(new message::NextPackageResponse(i, 491, { 0xF0, 0xF7 }));
    deliver(new message::ProgressUpdate(0.6));
    deliver(new message::UpdateStatus(0));

    // Looks for the enabling message itself. The start's disable message was cleared, so the
    // fold's buttonEnabled could be true here merely by default.
    for (size_t i = 0; i < view.count(); ++i)
        EXPECT_NE(view.at(i).type, code(T::UpdateButtonEnable));
    EXPECT_EQ(shownBy(view).status, succeeded);
}

// After an outcome the window's parts agree: the button is on only while a
// pedal in boot mode is there to update, and the device line shows what the
// last search found.
TEST_F(ControllerTest, AfterAnOutcomeTheButtonFollowsThePedalFound)
{
    using Make = std::function<message::BaseMessage*()>;
    using message::Outcome;
    // Returns a function that makes the message and does not make it here, so the table holds only
    // recipes. The outcome is captured by value because the parameter is gone by the time the
    // function is called.
    const auto status = [](Outcome o) { return [o] { return new message::UpdateStatus(code(o)); }; };
    const Make notFound = [] { return new message::DeviceNotFound(); };
    const Make inBootMode = [] { return new message::DeviceFound("Kelvo boot"); };
    const Make inNormalMode = [] { return new message::DeviceFound("Kelvo"); };
    const Make several = [] { return new message::SeveralDevicesFound(); };
    struct Case
    {
        const char* what;
        std::vector<Make> events;  // after the update has started
        bool buttonEnabled;
        juce::String device;
    };
    // The reports come both before and after the outcome, and in either order the last one
    // decides. After a loss, notFound turns the button off and inBootMode turns it on again; a
    // DeviceFound for "Kelvo boot" that arrives during the update counts once the outcome is
    // there.
    const Case cases[] = {
        { "lost, then the watch finds nothing", { status(Outcome::Lost), notFound }, false, "Not found" },
        { "lost, then plugged in again in boot mode", { status(Outcome::Lost), notFound, inBootMode }, true,
          "Kelvo boot" },
        { "not back after the restart", { notFound, status(Outcome::NotBack) }, false, "Not found" },
        { "several pedals after the restart", { several, status(Outcome::SeveralPedals) }, false, "Several pedals" },
        { "another number, back in boot mode", { inBootMode, status(Outcome::OtherNumber) }, true, "Kelvo boot" },
        { "success, back in normal mode",
          { inNormalMode, [] { return new message::SVNUpdate(1550, message::SvnSource::Device); } }, false, "Kelvo" },
        { "no pedal at the click", { notFound, status(Outcome::NoPedal) }, false, "Not found" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fresh fresh(*this, 1);
        fresh.controller.sendMessage(new message::DeviceFound("Kelvo boot"));
        fresh.controller.sendMessage(new message::UpdateRequest());
        fresh.controller.sendMessage(new message::NextPackageResponse(0, 491, { 0xF0, 0xF7 }));
        for (const auto& event : c.events)
            fresh.controller.sendMessage(event());
        drain();

        const auto shown = shownBy(fresh.view);
        EXPECT_EQ(shown.buttonEnabled, c.buttonEnabled);
        EXPECT_EQ(shown.device, c.device);
        // The reports that follow an outcome change the window but do not erase the outcome.
        ASSERT_TRUE(fresh.controller.getOutcome().has_value());
    }
}

// Each reason that the downloader reports reaches the status line in its own words.
TEST_F(ControllerTest, EachOutcomeShowsItsOwnStatus)
{
    using message::Outcome;
    const std::pair<Outcome, juce::String> cases[] = {
        { Outcome::Succeeded, succeeded },
        { Outcome::Failed, failed },
        { Outcome::NotInBootMode, notInBootMode },
        { Outcome::NoPedal, "No pedal found. Connect it in boot mode (see Help) and try again" },
        { Outcome::Lost, "Pedal lost during the update. Reconnect it in boot mode and try again" },
        { Outcome::NotBack, "The pedal did not restart. Reconnect it in boot mode and try again" },
        { Outcome::NoNumber, "The pedal did not report its firmware revision. Please try again" },
        { Outcome::OtherNumber, failed },
        { Outcome::InUse, "The pedal is in use by another program. Quit that program and try again" },
        { Outcome::SeveralPedals,
          "Several pedals answered after the restart. Connect only the one to update and try again" },
        { Outcome::NoMidi, "MIDI is not available on this computer. Check that its sound drivers (with MIDI) are loaded" },
    };

    for (const auto& [outcome, text] : cases)
    {
        SCOPED_TRACE(code(outcome));
        Fresh fresh(*this, 1);
        fresh.controller.sendMessage(new message::DeviceFound("Kelvo boot"));
        fresh.controller.sendMessage(new message::UpdateRequest());
        // Sent straight after the click, with no packet before it: a reason from the downloader
        // ends an update in any phase, unlike a revision, which needs the transfer to have begun.
        fresh.controller.sendMessage(new message::UpdateStatus(code(outcome)));
        drain();

        EXPECT_EQ(shownBy(fresh.view).status, text);
        EXPECT_EQ(fresh.controller.getOutcome(), outcome);
        // The closed run's words are for standard error alone.
        EXPECT_EQ(controller::Controller::textOf(outcome), text);
    }
    // Checked apart from the table because the window gets no status once the controller has
    // closed, so this text can be read only through textOf.
    EXPECT_EQ(controller::Controller::textOf(Outcome::Closed),
              "Closed before the update finished. Please run it again");
}

// A pedal found in normal mode tells its revision: the status says whether it
// needs the image, and nothing is updated. Unattended, one that already has
// the image's revision ends with 0; any other, with -1 and its revision on
// standard error's line.
TEST_F(ControllerTest, APedalInNormalModeIsJudgedByItsRevision)
{
    using message::Outcome;
    const juce::String upToDate = "The pedal already has this firmware. Nothing to update";
    const juce::String imageNewer = "R1550 is newer: to update, hold the footswitch while powering it up (see Help)";
    const juce::String pedalNewer = "The pedal has a newer firmware than this updater. Nothing to update";
    // status is expected in the window in both modes, while unattended and line apply only to the
    // run without a user.
    struct Case
    {
        std::optional<int> revision;  // none: it did not answer
        juce::String status;
        Outcome unattended;
        juce::String line;  // on standard error, unattended
    };
    // The image is at 1550. 1500 is below it, so the pedal needs the image; 1600 is above it, so
    // there is nothing to update, but unattended that is still no success. With no revision known,
    // the line has neither name nor number in front of the text.
    const Case cases[] = {
        { 1550, upToDate, Outcome::UpToDate, "Kelvo - R1550: " + upToDate },
        { 1500, imageNewer, Outcome::NotInBootMode, "Kelvo - R1500: " + imageNewer },
        { 1600, pedalNewer, Outcome::NotInBootMode, "Kelvo - R1600: " + pedalNewer },
        { {}, notInBootMode, Outcome::NotInBootMode, notInBootMode },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        for (const int interactive : { 1, 0 })
        {
            quits = 0;
            // Brings the image's number along, without which the pedal's revision could not be
            // judged.
            Fresh fresh(*this, interactive);
            fresh.controller.sendMessage(new message::DeviceFound("Kelvo"));
            if (c.revision)
                fresh.controller.sendMessage(new message::SVNUpdate(*c.revision, message::SvnSource::Device));
            // Unattended, the update began at the first pedal found; the downloader refuses it.
            if (interactive == 0)
                fresh.controller.sendMessage(new message::UpdateStatus(code(Outcome::NotInBootMode)));
            drain();

            const auto shown = shownBy(fresh.view);
            EXPECT_EQ(shown.status, c.status);
            EXPECT_FALSE(shown.buttonEnabled);
            if (interactive != 0)
            {
                EXPECT_EQ(fresh.controller.getResult(), 0);
                // Interactively the revision only changes the status: no update was asked for, so
                // there is no outcome and the result stays 0.
                EXPECT_FALSE(fresh.controller.getOutcome().has_value());
                continue;
            }
            // The downloader reports NotInBootMode in each case. When the pedal's revision equals
            // the image's, the controller turns that refusal into UpToDate, and the result becomes
            // 0.
            EXPECT_EQ(fresh.controller.getOutcome(), c.unattended);
            EXPECT_EQ(fresh.controller.getResult(), c.unattended == Outcome::UpToDate ? 0 : -1);
            EXPECT_EQ(fresh.controller.outcomeLine(), c.line);
            EXPECT_EQ(quits, 1);
        }
    }
}

// Interactively, a close while the firmware is being written, from the first
// packet sent to the outcome, asks first; any other close, and every close
// unattended, ends the program at once.
TEST_F(ControllerTest, ACloseAsksFirstOnlyWhileTheFirmwareIsBeingWritten)
{
    using Make = std::function<message::BaseMessage*()>;
    const Make found = [] { return new message::DeviceFound("Kelvo boot"); };
    const Make click = [] { return new message::UpdateRequest(); };
    const Make packet = [] { return firstPacket(); };
    // However small, a progress message marks the first packet as sent. The NextPackageResponse
    // before it shows only that the image is being collected.
    const Make sent = [] { return new message::ProgressUpdate(0.0025); };
    const Make outcome = [] { return new message::UpdateStatus(code(message::Outcome::NotBack)); };
    struct Case
    {
        const char* what;
        int interactive;
        std::vector<Make> before;
        bool asks;
    };
    // The question depends on the phase and the mode together: the same messages that make an
    // interactive close ask lead to an immediate quit when unattended.
    const Case cases[] = {
        { "before any pedal", 1, {}, false },
        { "ready", 1, { found }, false },
        { "looking for the pedal after the click", 1, { found, click }, false },
        { "the image collected, nothing sent yet", 1, { found, click, packet }, false },
        { "the first packet sent", 1, { found, click, packet, sent }, true },
        { "after the outcome", 1, { found, click, packet, sent, outcome }, false },
        { "unattended, the first packet sent", 0, { found, packet, sent }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        quits = 0;
        Fresh fresh(*this, c.interactive);
        for (const auto& event : c.before)
            fresh.controller.sendMessage(event());
        drain();
        fresh.view.clear();

        fresh.controller.sendMessage(new message::CloseRequest());
        drain();
        // While the question is open nothing has been decided: there is no quit yet, and the
        // update can still reach its own outcome.
        EXPECT_EQ(quits, c.asks ? 0 : 1);
        if (! c.asks)
        {
            EXPECT_THAT(fresh.view.types(), IsEmpty());
            continue;
        }
        ASSERT_THAT(fresh.view.types(), ElementsAre(code(T::CloseConfirmRequest)));
        // The flag is compared as well as the type, since the same message with false takes the
        // question back.
        EXPECT_TRUE(fresh.view.at(0).equals(message::CloseConfirmRequest(true)));

        // Confirmed: the close goes ahead, and the update cut short has failed.
        fresh.controller.sendMessage(new message::ConfirmedCloseRequest());
        drain();
        EXPECT_EQ(quits, 1);
        // The outcome is Closed and not Failed, so a run that the user ended can be told from one
        // that went wrong, though both give -1.
        EXPECT_EQ(fresh.controller.getOutcome(), message::Outcome::Closed);
        EXPECT_EQ(fresh.controller.getResult(), -1);
    }
}

// The question stands until it is answered or the update ends; "keep
// updating" is no message at all, so the update simply goes on.
TEST_F(ControllerTest, AQuestionToCloseIsWithdrawnAtTheOutcome)
{
    Fresh fresh(*this, 1);
    // The progress of 0.1 has to come before the CloseRequest; without it the close would quit at
    // once and no question would be open.
    for (auto* m : std::initializer_list<message::BaseMessage*> { new message::DeviceFound("Kelvo boot"),
                                                                   new message::UpdateRequest(), firstPacket(),
                                                                   new message::ProgressUpdate(0.1),
                                                                   new message::CloseRequest() })
        fresh.controller.sendMessage(m);
    drain();
    fresh.view.clear();

    // The update ends while the question is still unanswered: 1550 equals the image's number, so
    // this is a success.
    fresh.controller.sendMessage(new message::SVNUpdate(1550, message::SvnSource::Device));
    drain();
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(shownBy(fresh.view).status, succeeded);
    ASSERT_GT(fresh.view.count(), 0u);
    // The withdrawal comes last, after the status, so the window already tells the outcome when
    // the question goes away.
    EXPECT_TRUE(fresh.view.at(fresh.view.count() - 1).equals(message::CloseConfirmRequest(false)));
    EXPECT_EQ(fresh.controller.getResult(), 0);

    // The system's close asks nothing, whenever it comes.
    fresh.controller.close();
    // Read without a drain: close calls the quit callback before it returns, with no message in
    // between.
    EXPECT_EQ(quits, 1);
}
