#include "controller/ControllerIF.h"
#include "downloader/Downloader.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Midi.h"
#include "model/Model.h"
#include "support/MessageLoopTest.h"
#include "support/MessageRecord.h"
#include "virtual-pedal/CombinedPorts.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <thread>

using testing::ElementsAre;
using testing_support::MessageRecord;
using virtualpedal::Transcript;
using virtualpedal::VirtualPedal;
using T = message::MessageType;
using message::code;

namespace
{

// Short pauses keep the suite fast; the pedal is told to accept them. The
// reply's deadline is the program's own.
const downloader::Pacing quick { 40, 2, 1, 1, 100, downloader::Pacing {}.svnReplyMs };
constexpr const char* acceptQuick = "min_gap_ms=0;restart_ms=50";

// Stands in for the controller: records what the downloader posts, and relays
// packet requests to a real model and its answers back, as the controller does.
class RelayController final : public controller::ControllerIF, public MessageRecord
{
public:
    void processMessage(message::BaseMessage& m) override
    {
        if (m.type == code(T::NextPackageRequest) && model != nullptr)
        {
            if (onPacketRequest)
                onPacketRequest(++packetRequests);
            model->sendMessage(&m);
        }
        else if (m.type == code(T::NextPackageResponse) && downloader != nullptr)
            downloader->sendMessage(&m);
        else
            record(m);
    }

    message::Listener* model = nullptr;
    message::Listener* downloader = nullptr;
    // Called with the count of packet requests so far, as each one passes.
    std::function<void(int)> onPacketRequest;
    int packetRequests = 0;
};

// A working link that a test changes in part: what a subclass does not
// override goes to the link as it is.
class LinkChanged : public midi::MidiIf
{
public:
    explicit LinkChanged(midi::MidiIf& working) : link(working) {}

    midi::Found findDevice(int modelId, const midi::Search& search) override
    {
        return link.findDevice(modelId, search);
    }
    void close() override { link.close(); }
    void getDeviceName(juce::String& name) override { link.getDeviceName(name); }
    juce::StringArray otherPairs() override { return link.otherPairs(); }
    bool listingChanged() override { return link.listingChanged(); }
    bool isConnected() override { return link.isConnected(); }
    bool sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                        int replyWithinMs) override
    {
        return link.sendAndReceive(request, reply, replyWithinMs);
    }
    bool sendBytes(const juce::Array<juce::uint8>& bytes) override { return link.sendBytes(bytes); }
    void cancel() override { link.cancel(); }

protected:
    midi::MidiIf& link;
};

// The link as it is, except that the sends from the first to the last failing
// one (counted from 1) fail, as into a port that has gone.
class LinkFailing final : public LinkChanged
{
public:
    LinkFailing(midi::MidiIf& working, int firstFailingSend, int lastFailingSend)
        : LinkChanged(working), firstFailing(firstFailingSend), lastFailing(lastFailingSend)
    {
    }

    bool sendBytes(const juce::Array<juce::uint8>& bytes) override
    {
        ++sends;
        return (sends < firstFailing || sends > lastFailing) && link.sendBytes(bytes);
    }

private:
    const int firstFailing;
    const int lastFailing;
    int sends = 0;
};

// The link as it is, except that the SVN query's reply comes exactly as the
// close does: the wait for it ends with the cancel, and with the pedal's number.
class LinkAnsweringAtTheCancel final : public LinkChanged
{
public:
    using LinkChanged::LinkChanged;

    bool sendAndReceive(const juce::Array<juce::uint8>&, juce::Array<juce::uint8>& reply, int) override
    {
        waiting.signal();
        closing.wait();
        reply = { 0x00, 0x20, 0x1F, 0x00, 0x21, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
        return true;
    }
    void cancel() override
    {
        link.cancel();
        closing.signal();
    }

    juce::WaitableEvent waiting;

private:
    juce::WaitableEvent closing;
};

// A source of ports that lists nothing until it is plugged in, as a device
// that a person plugs in at a moment the test chooses.
class PluggedLater final : public midi::Ports
{
public:
    explicit PluggedLater(std::unique_ptr<midi::Ports> device) : ports(std::move(device)) {}

    void plugIn() { plugged = true; }

    juce::Array<juce::MidiDeviceInfo> getInputs() const override { return plugged ? ports->getInputs() : none(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override { return plugged ? ports->getOutputs() : none(); }
    bool mayHaveChanged() override
    {
        const bool changed = ports->mayHaveChanged();
        const bool pluggedNow = plugged;
        return told.exchange(pluggedNow) != pluggedNow || changed;
    }
    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        return plugged ? ports->openInput(identifier, callback) : nullptr;
    }
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override
    {
        return plugged ? ports->openOutput(identifier) : nullptr;
    }

private:
    static juce::Array<juce::MidiDeviceInfo> none() { return {}; }

    std::unique_ptr<midi::Ports> ports;
    std::atomic<bool> plugged { false };
    std::atomic<bool> told { false };
};

class DownloaderTest : public testing_support::MessageLoopTest
{
protected:
    // The link between the downloader and the pedal's, for a test that changes how it behaves.
    using LinkWrapper = std::function<std::unique_ptr<midi::MidiIf>(midi::MidiIf& link)>;

    void create(const juce::String& pedalConfig, bool autoUpdate, downloader::Pacing pacing = quick,
                const LinkWrapper& wrap = {})
    {
        juce::String error;
        auto config = virtualpedal::Config::parse(pedalConfig, error);
        ASSERT_TRUE(config.has_value()) << error;
        pedal = std::make_unique<VirtualPedal>(*config);
        link = std::make_unique<midi::Midi>(pedal->createPorts());
        if (secondPedal.isNotEmpty())
        {
            // Listed before the first, as the system lists a device plugged in later.
            auto secondConfig = virtualpedal::Config::parse(secondPedal, error);
            ASSERT_TRUE(secondConfig.has_value()) << error;
            second = std::make_unique<VirtualPedal>(*secondConfig);
            auto late = std::make_unique<PluggedLater>(second->createPorts());
            secondPlug = late.get();
            std::vector<std::unique_ptr<midi::Ports>> sources;
            sources.push_back(std::move(late));
            sources.push_back(pedal->createPorts());
            link = std::make_unique<midi::Midi>(std::make_unique<virtualpedal::CombinedPorts>(std::move(sources)));
        }
        wrapper.reset();
        if (wrap)
            wrapper = wrap(*link);
        downloader = std::make_unique<downloader::Downloader>(
            controller, wrapper != nullptr ? *wrapper : static_cast<midi::MidiIf&>(*link), autoUpdate, pacing);
        controller.model = &model;
        controller.downloader = downloader.get();
    }

    // A pedal and a downloader of their own, and the first search on them.
    void searchAfresh(const juce::String& pedalConfig, bool autoUpdate)
    {
        controller.clear();
        downloader.reset();
        link.reset();
        create(pedalConfig, autoUpdate);
        downloader->sendMessage(new message::ModelIdResponse(0x21));
    }

    // The start of an update as the controller drives it: device search, then the request.
    void findAndUpdate()
    {
        downloader->sendMessage(new message::ModelIdResponse(0x21));
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
        ASSERT_EQ(controller.at(0).type, code(T::DeviceFound));
        controller.clear();
        // As the controller does: the model rewinds before the first packet request reaches it.
        model.sendMessage(new message::UpdateRequest());
        downloader->sendMessage(new message::UpdateRequest());
    }

    bool finished() const
    {
        for (size_t i = 0; i < controller.count(); ++i)
            if (controller.at(i).type == code(T::SVNUpdate) || controller.at(i).type == code(T::UpdateStatus))
                return true;
        return false;
    }

    std::vector<double> progressValues() const
    {
        std::vector<double> values;
        for (size_t i = 0; i < controller.count(); ++i)
            if (controller.at(i).type == code(T::ProgressUpdate))
                values.push_back(controller.as<message::ProgressUpdate>(i).value);
        return values;
    }

    // What the downloader posted but progress and the pedal's whereabouts.
    std::vector<int> outcomeTypes() const
    {
        std::vector<int> types;
        for (auto t : controller.types())
            if (t != code(T::ProgressUpdate) && t != code(T::DeviceFound) && t != code(T::DeviceNotFound)
                && t != code(T::DeviceRestarting) && t != code(T::SeveralDevicesFound))
                types.push_back(t);
        return types;
    }

    // Each search's report: the name of the pedal found, "not found",
    // "several" or "in use" and a name; and "restarting" with the name of the pedal that restarts.
    std::vector<juce::String> searchReports() const
    {
        std::vector<juce::String> reports;
        for (size_t i = 0; i < controller.count(); ++i)
            if (controller.at(i).type == code(T::DeviceFound))
                reports.push_back(controller.as<message::DeviceFound>(i).text);
            else if (controller.at(i).type == code(T::DeviceNotFound))
                reports.push_back("not found");
            else if (controller.at(i).type == code(T::SeveralDevicesFound))
                reports.push_back("several");
            else if (controller.at(i).type == code(T::DeviceInUse))
                reports.push_back("in use " + controller.as<message::DeviceInUse>(i).text);
            else if (controller.at(i).type == code(T::DeviceRestarting))
                reports.push_back("restarting " + controller.as<message::DeviceRestarting>(i).text);
            else if (controller.at(i).type == code(T::MidiUnavailable))
                reports.push_back("no MIDI");
        return reports;
    }

    std::vector<Transcript::Event> received(const juce::String& kind = {}) const
    {
        std::vector<Transcript::Event> events;
        for (const auto& e : pedal->transcript())
            if (e.dir == "in" && (kind.isEmpty() || e.kind == kind))
                events.push_back(e);
        return events;
    }

    // ~Downloader first: its worker uses the link and posts to the controller.
    void TearDown() override
    {
        downloader.reset();
        wrapper.reset();
        link.reset();
        pedal.reset();
        second.reset();
        MessageLoopTest::TearDown();
    }

    FirmwareClass firmware;
    RelayController controller;
    model::Model model { controller, firmware };
    std::unique_ptr<VirtualPedal> pedal;
    // A second pedal, when a test names its configuration before create(); plugged in when the test says.
    juce::String secondPedal;
    std::unique_ptr<VirtualPedal> second;
    PluggedLater* secondPlug = nullptr;
    std::unique_ptr<midi::Midi> link;
    std::unique_ptr<midi::MidiIf> wrapper;
    std::unique_ptr<downloader::Downloader> downloader;
};

std::vector<double> transferProgress(int packets)
{
    std::vector<double> values;
    for (int remaining = packets - 2; remaining >= 0; --remaining)
        values.push_back((60.0 - remaining * 50.0 / packets) / 100.0);
    return values;
}

// The bar during a transfer, from where it stood, against the values that the
// messages sent brought it to, one a message: it shows only values of messages
// sent, in order, each a percent or more above the one before but for the end
// (the window is not woken for every tenth of a percent), and none more than
// a percent and a message behind.
testing::AssertionResult barFollows(const std::vector<double>& bar, const std::vector<double>& sent, double from)
{
    constexpr double step = downloader::Downloader::progressStep;
    const double share = sent.size() > 1 ? sent[1] - sent[0] : 0.0;
    auto next = sent.begin();
    double shown = from;
    for (size_t i = 0; i < bar.size(); ++i)
    {
        next = std::find(next, sent.end(), bar[i]);
        if (next == sent.end())
            return testing::AssertionFailure() << "value " << i << ", " << bar[i] << ", was not sent after " << shown;
        const bool end = i + 1 == bar.size() && bar[i] == 0.6;
        if (bar[i] < shown + step && ! end)
            return testing::AssertionFailure() << "value " << i << ", " << bar[i] << ", is less than a percent above " << shown;
        if (i > 0 && bar[i] > shown + step + share * 1.001)
            return testing::AssertionFailure() << "value " << i << ", " << bar[i] << ", leaps from " << shown;
        shown = bar[i];
        ++next;
    }
    if (! sent.empty() && sent.back() >= shown + step)
        return testing::AssertionFailure() << "the bar stops at " << shown << ", short of " << sent.back();
    return testing::AssertionSuccess();
}

} // namespace

TEST_F(DownloaderTest, ReportsTheDeviceThatAnswersItsModelId)
{
    create(acceptQuick, false);
    downloader->sendMessage(new message::ModelIdResponse(0x21));
    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
    EXPECT_TRUE(controller.at(0).equals(message::DeviceFound("Kelvo boot")));
}

// The search runs on the worker: the message thread only posts it, however
// many silent pairs the worker has to probe before the pedal.
TEST_F(DownloaderTest, TheSearchLeavesTheMessageThreadFree)
{
    create("ports=P1,P2,P3,P4,P5,P6,P7,P8", false);
    const auto before = juce::Time::getMillisecondCounterHiRes();
    message::ModelIdResponse modelId(0x21);
    downloader->processMessage(modelId);
    const auto took = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT(took, 200.0) << "eight probes take 2400 ms";

    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }, 10000));
    EXPECT_TRUE(controller.at(0).equals(message::DeviceFound("Kelvo boot")));
}

TEST_F(DownloaderTest, ReportsNoDeviceWhenNoneAnswers)
{
    create("present=0", false);
    downloader->sendMessage(new message::ModelIdResponse(0x21));
    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
    EXPECT_EQ(controller.at(0).type, code(T::DeviceNotFound));
}

TEST_F(DownloaderTest, InteractiveUpdateStreamsTheWholeImageInOrderAndReadsTheNewNumber)
{
    create(acceptQuick, false);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));

    auto expected = std::vector<double>();
    double wait = 0.0;
    for (int tick = 0; tick < 40; ++tick)
        expected.push_back(wait += 0.0025);

    const auto progress = progressValues();
    ASSERT_GT(progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(progress[i], expected[i]) << "progress " << i;
    EXPECT_EQ(progress[39], wait) << "the start wait's values add up step by step";
    EXPECT_TRUE(barFollows({ progress.begin() + 40, progress.end() }, transferProgress(491), wait));
    EXPECT_EQ(progress.back(), 0.6);

    ASSERT_THAT(outcomeTypes(), ElementsAre(code(T::SVNUpdate)));
    EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::SVNUpdate(1550, message::SvnSource::Device)));
    EXPECT_THAT(searchReports(), ElementsAre("restarting Kelvo boot", "Kelvo"))
        << "the pedal restarting, then as found after its restart, in normal mode";

    // What the pedal received: start, every data message intact and in order, end, and the query.
    const auto data = received("data");
    ASSERT_EQ(data.size(), 489u);
    for (int i = 0; i < 489; ++i)
    {
        EXPECT_EQ(data[size_t(i)].index, i);
        EXPECT_EQ(data[size_t(i)].ok, true);
    }
    std::vector<juce::String> kinds;
    for (const auto& e : received())
        if (e.kind != "data" && e.kind != "probe")
            kinds.push_back(e.kind);
    EXPECT_THAT(kinds, ElementsAre("start", "end", "svn-query"));
}

TEST_F(DownloaderTest, InteractiveUpdateWaitsAfterTheFirstPacket)
{
    const downloader::Pacing startWait { 40, 25, 1, 1, 100, 200 }; // one second in all
    create(acceptQuick, false, startWait);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));

    const auto in = received();
    const auto start = std::find_if(in.begin(), in.end(), [](auto& e) { return e.kind == "start"; });
    ASSERT_NE(start, in.end());
    ASSERT_NE(start + 1, in.end());
    EXPECT_EQ((start + 1)->kind, "data");
    EXPECT_GE((start + 1)->t - start->t, 40 * 25 - 5) << "nothing is sent during the start wait";
}

TEST_F(DownloaderTest, AutoUpdateSendsTheSecondPacketAtOnceWithoutAStartWait)
{
    create(acceptQuick, true);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));

    const auto progress = progressValues();
    EXPECT_TRUE(barFollows(progress, transferProgress(491), 0.0));
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.front(), 0.10203665987780042) << "the bar shows the first data message";
    EXPECT_EQ(progress.back(), 0.6);

    const auto in = received();
    const auto start = std::find_if(in.begin(), in.end(), [](auto& e) { return e.kind == "start"; });
    ASSERT_NE(start + 1, in.end());
    EXPECT_LT((start + 1)->t - start->t, 500.0);
    EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::SVNUpdate(1550, message::SvnSource::Device)));
}

// The link as it is, except that every tenth send returns only some time
// after the message went out, as a driver's does that returns once it has
// passed on the whole message. It notes when each send began and returned.
class LinkTakingItsTime final : public LinkChanged
{
public:
    using LinkChanged::LinkChanged;
    using Clock = std::chrono::steady_clock;

    bool sendBytes(const juce::Array<juce::uint8>& bytes) override
    {
        const auto began = Clock::now();
        const bool sent = link.sendBytes(bytes);
        if (times.size() % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        times.push_back({ began, Clock::now() });
        return sent;
    }

    // The worker's alone until the outcome is posted.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> times;
};

// The pedal needs each pause whole after the send has returned, however long
// the port took: a pause timed from the send's start, or a wait that ends
// early, would leave it too little time.
TEST_F(DownloaderTest, EachPauseLastsItsFullLengthFromTheReturnOfItsSend)
{
    const auto pause = std::chrono::milliseconds(5);
    LinkTakingItsTime* timed = nullptr;
    create(acceptQuick, true, { 40, 2, 1, int(pause.count()), 100, 200 }, [&](midi::MidiIf& working) {
        auto wrapped = std::make_unique<LinkTakingItsTime>(working);
        timed = wrapped.get();
        return wrapped;
    });
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    // The start message, the 489 data messages and the end message; each but the start is followed by a pause.
    const auto& times = timed->times;
    ASSERT_EQ(times.size(), 491u);
    int cutShort = 0;
    for (size_t i = 1; i + 1 < times.size(); ++i)
        if (times[i + 1].first - times[i].second < pause)
            ++cutShort;
    EXPECT_EQ(cutShort, 0) << "pauses cut short";
}

TEST_F(DownloaderTest, PedalThatNeverComesBackFailsAfterEightSearches)
{
    create("min_gap_ms=0;restart_ms=50;back=0", true);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    // Each failed search moves the bar, but a failure never looks finished.
    const auto progress = progressValues();
    ASSERT_GE(progress.size(), 9u);
    const std::vector<double> searches(progress.end() - 9, progress.end());
    EXPECT_EQ(searches.front(), 0.6) << "the end of the transfer, then eight searches";
    for (size_t i = 1; i < searches.size(); ++i)
        EXPECT_GT(searches[i], searches[i - 1]) << "search " << i;
    EXPECT_LT(searches.back(), 0.99) << "shown as 99 % or less";
    // The device line says it restarts until the last search has failed too.
    EXPECT_THAT(searchReports(), ElementsAre("restarting Kelvo boot", "not found"));

    EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::UpdateStatus)));
    EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(message::Outcome::NotBack))));
    EXPECT_TRUE(received("svn-query").empty());
}

// A second pedal plugged in once the update has begun, in normal mode and
// already at the image's number: after the restart it answers, but it is not
// the pedal that was updated, and its number must not count for that one.
// Plugged in while the image is collected and while it goes out.
TEST_F(DownloaderTest, APedalPluggedInDuringTheUpdateIsNotTakenForTheRestartedOne)
{
    const std::pair<const char*, bool> cases[] = { { "while the image is collected", false },
                                                   { "during the transfer", true } };
    for (const auto& [when, inTransfer] : cases)
    {
        SCOPED_TRACE(when);
        controller.clear();
        downloader.reset();
        link.reset();
        secondPedal = "name=Kelvo;old_svn=1550";
        create("min_gap_ms=0;restart_ms=50;back=0", true, { 40, 2, 1, 2, 100, 200 });
        if (! inTransfer)
            controller.onPacketRequest = [this](int requests) {
                if (requests == 10)
                    secondPlug->plugIn();
            };
        findAndUpdate();
        if (inTransfer)
        {
            ASSERT_TRUE(pumpUntil([&] { return received("data").size() >= 100; }, 10000));
            secondPlug->plugIn();
        }
        ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
        drain();
        controller.onPacketRequest = nullptr;

        EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::UpdateStatus)));
        EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(message::Outcome::NotBack))));
        for (const auto& e : second->transcript())
            EXPECT_NE(e.kind, "svn-query") << "the other pedal was asked for its number";
    }
}

// Two pedals new after the restart, the updated one and another plugged in
// while it restarted: each new pair is asked, not only the first that
// answers (the other, listed first, already has the image's number), and two
// answers fail the update with their own reason.
TEST_F(DownloaderTest, TwoNewPedalsAfterTheRestartFailTheUpdateUnasked)
{
    secondPedal = "name=Kelvo;old_svn=1550";
    create("min_gap_ms=0;restart_ms=50", true, { 40, 2, 1, 1, 1500, 200 });
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return ! received("end").empty(); }, 10000));
    // After the pairs to pass over are taken, well before the search.
    pumpFor(300);
    secondPlug->plugIn();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    EXPECT_TRUE(controller.at(controller.count() - 1).equals(
        message::UpdateStatus(code(message::Outcome::SeveralPedals))));
    EXPECT_TRUE(received("svn-query").empty());
    for (const auto& e : second->transcript())
        EXPECT_NE(e.kind, "svn-query") << "the other pedal was asked for its number";
}

// Unplugged in the interactive start wait, when nothing is sent: the update
// ends at the next tick as lost, not after the whole wait at the first data message.
TEST_F(DownloaderTest, APedalUnpluggedInTheStartWaitEndsTheUpdateAtTheNextTick)
{
    create(acceptQuick, false, { 40, 250, 1, 1, 100, 200 });  // ten seconds of start wait
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return progressValues().size() >= 2; }, 10000));
    // Its ports vanish; the link keeps the ones it opened, which now reach nothing.
    pedal.reset();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(message::Outcome::Lost))));
    EXPECT_LE(progressValues().size(), 4u) << "the start wait went on without the pedal";
}

// The link as it is, counting the sends that it carried out.
class LinkCountingSends final : public LinkChanged
{
public:
    using LinkChanged::LinkChanged;

    bool sendBytes(const juce::Array<juce::uint8>& bytes) override
    {
        const bool sent = link.sendBytes(bytes);
        sends += sent ? 1 : 0;
        return sent;
    }

    std::atomic<int> sends { 0 };
};

TEST_F(DownloaderTest, APedalUnpluggedMidTransferFailsAtItsNextSendAndIsFollowedWhenPluggedInAgain)
{
    LinkCountingSends* counted = nullptr;
    create("min_gap_ms=0;restart_ms=50;unplug_after=3;replug_ms=600", false, quick, [&](midi::MidiIf& link) {
        auto wrapper = std::make_unique<LinkCountingSends>(link);
        counted = wrapper.get();
        return wrapper;
    });
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 10000));

    EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(message::Outcome::Lost))));
    EXPECT_EQ(counted->sends, 1 + 3) << "the start message and the three data messages before the unplug, no more";
    EXPECT_EQ(received("data").size(), 3u);

    // Gone, then plugged in again, in boot mode, while the window is idle:
    // the watch reports each, and probes the pedal once.
    controller.clear();
    const std::vector<juce::String> goneThenBack { "not found", "Kelvo boot" };
    ASSERT_TRUE(pumpUntil([&] { return searchReports() == goneThenBack; }, 5000))
        << "reports: " << searchReports().size();
    const auto probes = received("probe").size();
    pumpFor(3 * downloader::Downloader::watchIntervalMs);
    EXPECT_EQ(received("probe").size(), probes) << "a pedal in boot mode that stays is not probed again";
    EXPECT_EQ(searchReports(), goneThenBack);
}

TEST_F(DownloaderTest, PedalBackAtTheThirdSearchIsQueried)
{
    // Searches at about 500, 1000 and 1500 ms after the end; the pedal is back at 1250.
    const downloader::Pacing slowRestart { 40, 2, 1, 1, 500, 200 };
    create("min_gap_ms=0;restart_ms=1250", true, slowRestart);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));

    const auto progress = progressValues();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 3], 0.6);
    EXPECT_GT(progress[progress.size() - 2], 0.6);
    EXPECT_GT(progress.back(), progress[progress.size() - 2]);
    EXPECT_EQ(received("svn-query").size(), 1u);
    EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::SVNUpdate)));
    EXPECT_THAT(searchReports(), ElementsAre("restarting Kelvo boot", "Kelvo"));
}

TEST_F(DownloaderTest, ReplyOutcomes)
{
    struct Case
    {
        const char* pedal;
        std::function<bool(const message::BaseMessage&)> outcome;
    };
    const auto noNumber = [](auto& m) { return m.equals(message::UpdateStatus(code(message::Outcome::NoNumber))); };
    const Case cases[] = {
        { "reply=none", noNumber },
        { "reply=short", noNumber },
        // The message after a short reply would complete a number if the two were read as one.
        { "reply=short;noise=status", noNumber },
        { "svn=1678", [](auto& m) { return m.equals(message::SVNUpdate(1678, message::SvnSource::Device)); } },
        // All bits set, as erased flash reads: no number, so the query failed.
        { "svn=-1", noNumber },
        // The reply's deadline, 200 ms after the query, from both sides.
        { "reply_ms=150", [](auto& m) { return m.equals(message::SVNUpdate(1550, message::SvnSource::Device)); } },
        { "reply_ms=400", noNumber },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pedal);
        controller.clear();
        downloader.reset();
        link.reset();
        create(juce::String(acceptQuick) + ";" + c.pedal, true);
        findAndUpdate();
        ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
        drain();

        const auto outcome = outcomeTypes();
        ASSERT_EQ(outcome.size(), 1u) << "exactly one outcome";
        EXPECT_TRUE(c.outcome(controller.at(controller.count() - 1)));
    }
}

// The link as it is, except that each search comes to what the test wrote
// down, in turn: a pedal found is the real pedal; anything else closes the link.
class LinkWithScriptedSearches final : public LinkChanged
{
public:
    LinkWithScriptedSearches(midi::MidiIf& working, std::vector<midi::Found> results)
        : LinkChanged(working), script(std::move(results))
    {
    }

    midi::Found findDevice(int modelId, const midi::Search& search) override
    {
        const auto result = searches < script.size() ? script[searches] : midi::Found::nothing;
        ++searches;
        if (result == midi::Found::pedal)
            return link.findDevice(modelId, search);
        link.close();
        held = result == midi::Found::held;
        return result;
    }
    void getDeviceName(juce::String& name) override
    {
        link.getDeviceName(name);
        if (held)
            name = "Kelvo boot";
    }

    const std::vector<midi::Found> script;
    std::atomic<size_t> searches { 0 };

private:
    bool held = false;
};

TEST_F(DownloaderTest, ASearchThatFindsNoPedalToUpdateFailsWithItsReason)
{
    using F = midi::Found;
    struct Case
    {
        const char* what;
        std::vector<F> searches;
        message::Outcome outcome;
        juce::String lastReport;  // what the device line shows then
    };
    const Case cases[] = {
        { "held when the update begins", { F::nothing, F::held }, message::Outcome::InUse, "in use Kelvo boot" },
        { "none when the update begins", { F::nothing, F::nothing }, message::Outcome::NoPedal, "not found" },
        { "no MIDI system when the update begins", { F::noMidi, F::noMidi }, message::Outcome::NoMidi, "no MIDI" },
        { "two new pairs answer after the restart", { F::pedal, F::severalPedals }, message::Outcome::SeveralPedals,
          "several" },
        { "held at every search after the restart", { F::pedal, F::held, F::held, F::held, F::held, F::held, F::held,
                                                      F::held, F::held },
          message::Outcome::InUse, "in use Kelvo boot" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.clear();
        downloader.reset();
        LinkWithScriptedSearches* scripted = nullptr;
        create(acceptQuick, true, quick, [&](midi::MidiIf& link) {
            auto wrapper = std::make_unique<LinkWithScriptedSearches>(link, c.searches);
            scripted = wrapper.get();
            return wrapper;
        });
        downloader->sendMessage(new message::ModelIdResponse(0x21));
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
        model.sendMessage(new message::UpdateRequest());
        downloader->sendMessage(new message::UpdateRequest());
        ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
        drain();

        EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(c.outcome))));
        EXPECT_EQ(scripted->searches, c.searches.size()) << "no search more, none less";
        const auto types = controller.types();
        const bool heldShown = std::count(types.begin(), types.end(), code(T::DeviceInUse)) > 0;
        EXPECT_EQ(heldShown, c.outcome == message::Outcome::InUse);
        const bool noMidiShown = std::count(types.begin(), types.end(), code(T::MidiUnavailable)) > 0;
        EXPECT_EQ(noMidiShown, c.outcome == message::Outcome::NoMidi);
        ASSERT_FALSE(searchReports().empty());
        EXPECT_EQ(searchReports().back(), c.lastReport);
    }
}

// After a failed update the person presses "update" again: the second run is
// the first one over again, from the first packet, its start wait and 0 % on.
TEST_F(DownloaderTest, ASecondUpdateAfterAFailureStartsAfresh)
{
    // Up to the end of the transfer: on a loaded machine the restarted pedal
    // may take a search more to find, which adds a step to the bar.
    const auto streamed = [this] {
        auto values = progressValues();
        values.erase(std::find(values.begin(), values.end(), 0.6) + 1, values.end());
        return values;
    };
    // Back in boot mode, so that it can be updated again.
    create(juce::String(acceptQuick) + ";reply=none;back_name=Kelvo boot", false);
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();
    const auto first = streamed();
    ASSERT_THAT(outcomeTypes(), ElementsAre(code(T::UpdateStatus)));

    controller.clear();
    model.sendMessage(new message::UpdateRequest());
    downloader->sendMessage(new message::UpdateRequest());
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::UpdateStatus)));
    EXPECT_EQ(streamed(), first);
    ASSERT_FALSE(first.empty());
    EXPECT_DOUBLE_EQ(first.front(), 0.0025);

    // Two whole streams, each with its start wait between the start message and the first data.
    std::vector<juce::String> kinds;
    for (const auto& e : received())
        if (e.kind != "data" && e.kind != "probe")
            kinds.push_back(e.kind);
    EXPECT_THAT(kinds, ElementsAre("start", "end", "svn-query", "start", "end", "svn-query"));
    EXPECT_EQ(received("data").size(), 2u * 489u);
    const auto in = received();
    std::vector<double> startWaits;
    for (size_t i = 0; i + 1 < in.size(); ++i)
        if (in[i].kind == "start")
            startWaits.push_back(in[i + 1].t - in[i].t);
    EXPECT_THAT(startWaits, ElementsAre(testing::Ge(40 * 2 - 5), testing::Ge(40 * 2 - 5)));
}

// Every update starts on an open link to a pedal in boot mode: a closed link
// (the pedal was lost last time) or another pedal is searched for first, and
// what is found is reported. Without one, the update fails at once: nothing is
// sent and the bar does not move.
TEST_F(DownloaderTest, AnUpdateStartsOnlyOnAPedalInBootMode)
{
    using message::Outcome;
    struct Case
    {
        const char* what;
        const char* pedal;
        bool closeTheLink;
        std::vector<juce::String> reports;  // before the update, and after its restart
        std::optional<Outcome> failure;     // none: streamed, and the number read
    };
    const Case cases[] = {
        { "closed link, pedal in boot mode", acceptQuick, true, { "Kelvo boot", "restarting Kelvo boot", "Kelvo" },
          {} },
        { "closed link, no pedal", "present=0", true, { "not found" }, Outcome::NoPedal },
        // Silent to the revision query, which it is asked at each search (below).
        { "a pedal not in boot mode", "name=Kelvo;reply=none", false, { "Kelvo" }, Outcome::NotInBootMode },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        searchAfresh(c.pedal, true);
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
        if (c.closeTheLink)
            link->close();
        controller.clear();

        model.sendMessage(new message::UpdateRequest());
        downloader->sendMessage(new message::UpdateRequest());
        ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
        drain();

        EXPECT_EQ(searchReports(), c.reports);
        EXPECT_THAT(outcomeTypes(), ElementsAre(code(c.failure ? T::UpdateStatus : T::SVNUpdate)));
        EXPECT_EQ(received("start").size(), c.failure ? 0u : 1u);
        EXPECT_EQ(received("data").size(), c.failure ? 0u : 489u);
        if (c.failure)
        {
            EXPECT_TRUE(progressValues().empty()) << "the bar moved for bytes never sent";
            EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(*c.failure))));
        }
    }
}

// A pedal found in normal mode is asked its revision, with the query that
// follows a restart, once per finding; one in boot mode is never asked before
// its update.
TEST_F(DownloaderTest, APedalInNormalModeTellsItsRevisionAndOneInBootModeIsNotAsked)
{
    struct Case
    {
        const char* pedal;
        std::vector<int> reports;
        size_t queries;
    };
    const Case cases[] = {
        { "name=Kelvo;old_svn=1550", { code(T::DeviceFound), code(T::SVNUpdate) }, 1 },
        { "name=Kelvo;reply=none", { code(T::DeviceFound) }, 1 },
        { acceptQuick, { code(T::DeviceFound) }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pedal);
        searchAfresh(c.pedal, false);
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == c.reports.size(); }));
        // The watch goes on while nothing changes: no new finding, no new question.
        pumpFor(3 * downloader::Downloader::watchIntervalMs);

        EXPECT_EQ(controller.types(), c.reports);
        EXPECT_EQ(received("svn-query").size(), c.queries);
        if (c.reports.size() > 1)
        {
            EXPECT_TRUE(controller.at(1).equals(message::SVNUpdate(1550, message::SvnSource::Device)));
        }
    }
}

// A send that fails ends the update at once as failed, and the bar shows only
// what was sent: interactively a lost start message would otherwise be
// followed by the whole start wait and the image.
TEST_F(DownloaderTest, ASendThatFailsEndsTheUpdateAtOnce)
{
    struct Case
    {
        const char* what;
        bool autoUpdate;
        std::pair<int, int> failingSends;  // the start message is send 1
        size_t dataSent;
    };
    const Case cases[] = {
        { "the start message alone, interactive", false, { 1, 1 }, 0 },
        { "the start message alone, unattended", true, { 1, 1 }, 0 },
        { "every send from the hundredth data message on", true, { 101, INT_MAX }, 99 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        controller.clear();
        downloader.reset();
        wrapper.reset();
        link.reset();
        create(acceptQuick, c.autoUpdate, quick, [&c](midi::MidiIf& working) {
            return std::make_unique<LinkFailing>(working, c.failingSends.first, c.failingSends.second);
        });
        findAndUpdate();
        ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
        drain();

        EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::UpdateStatus)));
        EXPECT_TRUE(controller.at(controller.count() - 1).equals(message::UpdateStatus(code(message::Outcome::Lost))));
        const auto progress = transferProgress(491);
        EXPECT_TRUE(barFollows(progressValues(), { progress.begin(), progress.begin() + long(c.dataSent) }, 0.0));
        EXPECT_EQ(received("data").size(), c.dataSent);
        EXPECT_TRUE(received("end").empty());
        EXPECT_TRUE(received("svn-query").empty());
    }
}

// A request while an update runs, whether the image is still being collected
// or already going out, is no second update: one stream, one outcome.
TEST_F(DownloaderTest, ARequestDuringAnUpdateIsNoSecondUpdate)
{
    create(acceptQuick, true, { 40, 2, 5, 5, 100, 200 });
    // One while the image is being collected, as the tenth packet is asked for.
    controller.onPacketRequest = [this](int requests) {
        if (requests == 10)
            downloader->sendMessage(new message::UpdateRequest());
    };
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return received("data").size() >= 5; }, 10000));
    model.sendMessage(new message::UpdateRequest());
    downloader->sendMessage(new message::UpdateRequest());
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    EXPECT_EQ(received("start").size(), 1u);
    EXPECT_EQ(received("data").size(), 489u);
    EXPECT_THAT(outcomeTypes(), ElementsAre(code(T::SVNUpdate)));
}

// The close cancels the downloader before it is destroyed: from then on
// nothing reaches the pedal, and the update reports no outcome.
TEST_F(DownloaderTest, ACancelSendsNothingMoreAndReportsNothing)
{
    create(acceptQuick, true, { 40, 2, 5, 5, 100, 200 });
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return received("data").size() >= 10; }, 10000));

    downloader->cancel();
    // A message already being handed to the port when the cancel came may still arrive.
    pumpFor(50);
    const auto sent = received().size();
    pumpFor(300);
    drain();

    EXPECT_EQ(received().size(), sent);
    EXPECT_TRUE(outcomeTypes().empty());
}

// Whatever the worker reaches once the close has cancelled it is no outcome:
// neither the failure that the cancelled wait for the reply ends in, nor the
// pedal's number in a reply that arrives as the close comes.
TEST_F(DownloaderTest, WhatTheWorkerReachesAfterTheCancelIsNotReported)
{
    for (const bool replyAtTheClose : { false, true })
    {
        SCOPED_TRACE(replyAtTheClose ? "the reply arrives as the close comes" : "no reply: the wait is cut short");
        controller.clear();
        downloader.reset();
        wrapper.reset();
        link.reset();
        LinkAnsweringAtTheCancel* answering = nullptr;
        LinkWrapper wrap;
        if (replyAtTheClose)
            wrap = [&answering](midi::MidiIf& working) {
                auto wrapped = std::make_unique<LinkAnsweringAtTheCancel>(working);
                answering = wrapped.get();
                return wrapped;
            };
        // Unanswered, the reply is awaited for up to a second.
        create(juce::String(acceptQuick) + ";reply=none", true, { 40, 2, 1, 1, 100, 1000 }, wrap);
        findAndUpdate();
        ASSERT_TRUE(pumpUntil([&] { return ! received("end").empty(); }, 30000));
        if (answering != nullptr)
            ASSERT_TRUE(answering->waiting.wait(10000));
        else
            ASSERT_TRUE(pumpUntil([&] { return ! received("svn-query").empty(); }, 10000));
        downloader->cancel();
        pumpFor(1200);
        drain();

        EXPECT_TRUE(outcomeTypes().empty());
    }
}

// The close is for good: a message that comes after it starts no search and no update.
TEST_F(DownloaderTest, NothingStartsAfterTheCancel)
{
    create(acceptQuick, true);
    downloader->cancel();
    downloader->sendMessage(new message::ModelIdResponse(0x21));
    model.sendMessage(new message::UpdateRequest());
    downloader->sendMessage(new message::UpdateRequest());
    pumpFor(500);
    drain();

    EXPECT_EQ(controller.count(), 0u) << "no search reported, no packet asked for";
    EXPECT_TRUE(received().empty());
}

TEST_F(DownloaderTest, SecondEndOfImageAnswerWhileRunningStartsNothing)
{
    create(acceptQuick, true, { 40, 2, 5, 5, 100, 200 });
    findAndUpdate();
    ASSERT_TRUE(pumpUntil([&] { return ! received("data").empty(); }, 10000));

    downloader->sendMessage(new message::NextPackageResponse(491, 491, {}));
    ASSERT_TRUE(pumpUntil([&] { return finished(); }, 30000));
    drain();

    EXPECT_EQ(received("start").size(), 1u);
    EXPECT_EQ(received("data").size(), 489u);
    EXPECT_EQ(outcomeTypes().size(), 1u);
}

// Destroying the downloader (closing the window) in each step of the worker,
// with the real pauses: the worker ends at once, whatever it was waiting for.
TEST_F(DownloaderTest, DestroyingItEndsTheWorkerPromptlyInEveryStep)
{
    struct Case
    {
        const char* step;
        bool autoUpdate;
        std::function<bool()> reached;
    };
    // A studio's worth of other port pairs: one search for a pedal that is not
    // back probes each of them for 300 ms, 2.4 s in all.
    const juce::String studio = "ports=P1,P2,P3,P4,P5,P6,P7,P8;";
    const Case cases[] = {
        // Caught right after a tick's progress, when a plain 500 ms sleep would have most of it to go.
        { "start wait", false, [&] { return progressValues().size() >= 2; } },
        { "transfer", true, [&] { return received("data").size() >= 10; } },
        { "wait for restart", true, [&] { return ! received("end").empty(); } },
        { "search after the restart", true, [&] {
             if (received("end").empty())
                 return false;
             pumpFor(2500 + 400);
             return true;
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        controller.clear();
        downloader.reset();
        link.reset();
        create(studio + "restart_ms=100000", c.autoUpdate, downloader::Pacing {});
        findAndUpdate();
        ASSERT_TRUE(pumpUntil(c.reached, 60000));

        const auto before = juce::Time::getMillisecondCounterHiRes();
        controller.downloader = nullptr;
        downloader.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - before;
        EXPECT_LT(took, 300.0) << "the worker must not sit out a pause or a probe's wait";

        const auto sent = received().size();
        pumpFor(300);
        EXPECT_EQ(received().size(), sent) << "nothing reaches the pedal afterwards";
    }
}
