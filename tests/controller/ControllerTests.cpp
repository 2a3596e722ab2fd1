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
        deliver(new message::SVNUpdate(1550, message::SvnSource::Image));
        clearAll();
    }

    int quits = 0;
    controller::Controller controller { [this] { ++quits; } };
    Recording<view::ViewInterface> view { controller };
    Recording<model::ModelInterface> model { controller };
    Recording<downloader::DownloaderInterface> downloader { controller };
};

std::vector<juce::String> texts(const MessageRecord& r)
{
    std::vector<juce::String> out;
    for (size_t i = 0; i < r.count(); ++i)
        if (r.at(i).type == code(T::TextMessage))
            out.push_back(r.as<message::TextMessage>(i).text);
    return out;
}

} // namespace

TEST_F(ControllerTest, StartSequenceAsksTheModelAndLastForTheModelId)
{
    controller.start(1);
    drain();

    EXPECT_THAT(view.types(), ElementsAre(code(T::UpdateButtonDisable)));
    EXPECT_THAT(model.types(), ElementsAre(code(T::ProductInfoRequest), code(T::SVNNumberRequest),
                                           code(T::ModelIdRequest)));
    EXPECT_THAT(downloader.types(), IsEmpty());
}

// For each code: which peer gets what, when the controller is interactive.
TEST_F(ControllerTest, RoutesEachCodeToItsPeers)
{
    struct Route
    {
        std::function<message::BaseMessage*()> make;
        std::vector<int> toView, toModel, toDownloader;
        bool forwardsSameObject;
    };
    const std::vector<Route> routes = {
        { [] { return new message::HelpRequest(); }, {}, { code(T::HelpRequest) }, {}, true },
        { [] { return new message::HelpResponse("help"); }, { code(T::HelpResponse) }, {}, {}, true },
        { [] { return new message::UpdateRequest(); }, { code(T::TextMessage) }, { code(T::UpdateRequest) },
          { code(T::UpdateRequest) }, false },
        { [] { return new message::ProductInfoRequest(); }, {}, {}, {}, false },
        { [] { return new message::ProductInfoResponse("p"); }, { code(T::ProductInfoResponse) }, {}, {}, true },
        { [] { return new message::UpdateButtonEnable(); }, {}, {}, {}, false },
        { [] { return new message::UpdateButtonDisable(); }, {}, {}, {}, false },
        { [] { return new message::TextMessage("t"); }, { code(T::TextMessage) }, {}, {}, true },
        { [] { return new message::NextPackageRequest(); }, {}, { code(T::NextPackageRequest) }, {}, true },
        { [] { return new message::NextPackageResponse(0, 491, { 0xF0, 0xF7 }); },
          { code(T::UpdateButtonDisable) }, {}, { code(T::NextPackageResponse) }, true },
        { [] { return new message::ProgressUpdate(0.5); }, { code(T::ProgressUpdate) }, {}, {}, true },
        { [] { return new message::ModelIdRequest(); }, {}, { code(T::ModelIdRequest) }, {}, true },
        { [] { return new message::ModelIdResponse(0x21); }, {}, {}, { code(T::ModelIdResponse) }, true },
        { [] { return new message::SVNNumberRequest(); }, {}, {}, {}, false },
        { [] { return new message::DeviceNotFound(); },
          { code(T::DeviceNotFound), code(T::UpdateButtonDisable) }, {}, {}, true },
        { [] { return new message::DeviceFound("Kelvo boot"); },
          { code(T::DeviceFound), code(T::UpdateButtonEnable) }, {}, { code(T::DeviceFound) }, false },
        { [] { return new message::UpdateStatus(0); },
          { code(T::UpdateButtonEnable), code(T::TextMessage) }, {}, {}, false },
    };

    controller.start(1);
    drain();

    for (const auto& route : routes)
    {
        clearAll();
        auto* m = route.make();
        const int type = m->type;
        deliver(m);

        EXPECT_EQ(view.types(), route.toView) << "code " << type;
        EXPECT_EQ(model.types(), route.toModel) << "code " << type;
        EXPECT_EQ(downloader.types(), route.toDownloader) << "code " << type;

        if (route.forwardsSameObject)
        {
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

    for (int unknown : { 8, 9, 18, -1, 22, 1 << 30 })
        deliver(new TrackedMessage(unknown));

    EXPECT_EQ(view.count() + model.count() + downloader.count(), 0u);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(controller.getResult(), -1) << "unattended, as it was before any outcome";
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
    deliver(new message::SVNUpdate(1550, message::SvnSource::Image));
    deliver(new message::SVNUpdate(1551, message::SvnSource::Device));
    deliver(new message::UpdateStatus(1));
    deliver(new message::ProgressUpdate(1.0));
    EXPECT_EQ(view.count() + model.count() + downloader.count(), 0u);
    EXPECT_EQ(quits, 1);

    deliver(new message::CloseRequest());
    EXPECT_EQ(quits, 2) << "a further CloseRequest asks to quit again";
}

// An outcome posted before the quit can reach the controller after the close;
// the exit code must still tell it. Unattended, only a success earns 0.
TEST_F(ControllerTest, AnOutcomeOnItsWayWhenClosingStillSetsTheResult)
{
    using Late = std::function<message::BaseMessage*()>;
    struct Case
    {
        const char* what;
        int interactive;
        std::vector<Late> late;
        int result;
    };
    const Late failed = [] { return new message::UpdateStatus(1); };
    const Late succeeded = [] { return new message::UpdateStatus(0); };
    const Late otherNumber = [] { return new message::SVNUpdate(1551, message::SvnSource::Device); };
    const Late sameNumber = [] { return new message::SVNUpdate(1550, message::SvnSource::Device); };
    const Late notFound = [] { return new message::DeviceNotFound(); };
    const Case cases[] = {
        { "interactive, nothing on its way", 1, {}, 0 },
        { "interactive, a failure", 1, { failed }, -1 },
        { "interactive, a failure then a success", 1, { failed, succeeded }, 0 },
        { "interactive, another number", 1, { otherNumber }, -1 },
        { "interactive, the image's number", 1, { sameNumber }, 0 },
        { "unattended, closed before the outcome", 0, {}, -1 },
        { "unattended, no pedal", 0, { notFound }, -1 },
        { "unattended, a failure", 0, { failed }, -1 },
        { "unattended, another number", 0, { otherNumber }, -1 },
        { "unattended, the image's number", 0, { sameNumber }, 0 },
        { "unattended, a success", 0, { succeeded }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        quits = 0;
        controller::Controller fresh([this] { ++quits; });
        Recording<view::ViewInterface> freshView { fresh };
        fresh.setPeers(&freshView, &model, &downloader);
        fresh.start(c.interactive);
        fresh.sendMessage(new message::SVNUpdate(1550, message::SvnSource::Image));
        drain();
        freshView.clear();

        fresh.sendMessage(new message::CloseRequest());
        for (const auto& message : c.late)
            fresh.sendMessage(message());
        drain();

        EXPECT_EQ(fresh.getResult(), c.result);
        EXPECT_EQ(quits, 1) << "nothing is posted after the close";
        EXPECT_THAT(freshView.types(), IsEmpty());
    }
}

TEST_F(ControllerTest, AutoUpdateStartsOnceAtTheFirstDeviceWhateverItsName)
{
    startAndAnswer(0);

    deliver(new message::DeviceFound("Kelvo"));
    EXPECT_THAT(view.types(), ElementsAre(code(T::DeviceFound)));
    EXPECT_THAT(model.types(), IsEmpty()) << "the model is not rewound";
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound), code(T::UpdateRequest)));

    clearAll();
    deliver(new message::DeviceFound("Kelvo boot"));
    EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound))) << "no second update";
    EXPECT_THAT(view.types(), ElementsAre(code(T::DeviceFound), code(T::UpdateButtonEnable)));
}

TEST_F(ControllerTest, InteractiveNameTestLooksForBootAnywhereInAnyCase)
{
    const std::pair<const char*, int> cases[] = {
        { "Kelvo boot", code(T::UpdateButtonEnable) },   { "KelvoBOOTloader", code(T::UpdateButtonEnable) },
        { "bOoT", code(T::UpdateButtonEnable) },         { "Kelvo", code(T::UpdateButtonDisable) },
        { "Kelvo bo ot", code(T::UpdateButtonDisable) }, { "", code(T::UpdateButtonDisable) },
    };
    startAndAnswer(1);

    for (const auto& [name, expected] : cases)
    {
        clearAll();
        deliver(new message::DeviceFound(name));
        ASSERT_EQ(view.count(), 2u) << name;
        EXPECT_EQ(view.as<message::DeviceFound>(0).text, name);
        EXPECT_EQ(view.at(1).type, expected) << name;
        EXPECT_THAT(downloader.types(), ElementsAre(code(T::DeviceFound))) << name;
    }
}

TEST_F(ControllerTest, DeviceNotFoundClosesWithFailureOnlyInAutoUpdateBeforeAnyDevice)
{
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
    }
}

TEST_F(ControllerTest, ComparesTheNumbersOnceBothAreKnown)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> updates; // number, source
        bool compares;
        int failed;
    };
    const Case cases[] = {
        { "image then equal device", { { 1550, 3 }, { 1550, 2 } }, true, 0 },
        { "device first, then image", { { 1550, 2 }, { 1550, 3 } }, true, 0 },
        { "device higher", { { 1550, 3 }, { 1678, 2 } }, true, 1 },
        { "device lower", { { 1550, 3 }, { 1500, 2 } }, true, 1 },
        { "device only", { { 1550, 2 } }, false, 0 },
        { "device reports -1", { { 1550, 3 }, { -1, 2 } }, false, 0 },
        { "source 0 clears", { { 1550, 3 }, { 1550, 0 }, { 1550, 2 } }, false, 0 },
        { "source 1 clears", { { 1550, 3 }, { 1550, 1 }, { 1550, 2 } }, false, 0 },
        { "source 4 clears", { { 1550, 3 }, { 1550, 4 }, { 1550, 2 } }, false, 0 },
    };

    for (const auto& c : cases)
    {
        controller::Controller fresh([] {});
        Recording<view::ViewInterface> freshView { fresh };
        fresh.setPeers(&freshView, &model, &downloader);
        for (const auto& [number, source] : c.updates)
            fresh.sendMessage(new message::SVNUpdate(number, source));
        drain();

        if (! c.compares)
        {
            EXPECT_THAT(freshView.types(), IsEmpty()) << c.what;
            continue;
        }
        ASSERT_THAT(freshView.types(), ElementsAre(code(T::ProgressUpdate), code(T::UpdateButtonEnable),
                                                   code(T::TextMessage)))
            << c.what;
        EXPECT_EQ(freshView.as<message::ProgressUpdate>(0).value, 1.0) << c.what;
        EXPECT_EQ(freshView.as<message::TextMessage>(2).text,
                  c.failed == 0 ? "Firmware upgrade successful" : "Firmware upgrade failed. Please try again")
            << c.what;
        EXPECT_EQ(fresh.getResult(), c.failed == 0 ? 0 : -1) << c.what;
    }
}

TEST_F(ControllerTest, OnlyAProgressOfExactlyOneClosesInAutoUpdate)
{
    struct Case
    {
        int interactive;
        double progress;
        int quits;
    };
    const Case cases[] = { { 0, 1.0, 1 }, { 0, 0.9999, 0 }, { 0, 1.0000000000000002, 0 }, { 0, 0.6, 0 },
                           { 1, 1.0, 0 } };

    // A controller of its own for each, since the first close would silence the rest.
    for (const auto& c : cases)
    {
        quits = 0;
        controller::Controller fresh([this] { ++quits; });
        fresh.start(c.interactive);
        fresh.sendMessage(new message::ProgressUpdate(c.progress));
        drain();
        EXPECT_EQ(quits, c.quits) << c.interactive << " " << c.progress;
    }
}

TEST_F(ControllerTest, GetResultFollowsTheOutcome)
{
    controller.start(1);
    EXPECT_EQ(controller.getResult(), 0) << "nothing attempted";
    deliver(new message::UpdateStatus(1));
    EXPECT_EQ(controller.getResult(), -1);
    deliver(new message::UpdateStatus(0));
    EXPECT_EQ(controller.getResult(), 0);
    deliver(new message::UpdateStatus(7));
    EXPECT_EQ(controller.getResult(), -1) << "any non-zero value is a failure";
}

TEST_F(ControllerTest, AutoUpdateSetsTheResultBeforeItQuits)
{
    int resultAtQuit = 42;
    controller::Controller autoController([&] { resultAtQuit = autoController.getResult(); });
    Recording<view::ViewInterface> v { autoController };
    autoController.setPeers(&v, &model, &downloader);
    autoController.start(0);
    autoController.sendMessage(new message::SVNUpdate(1550, message::SvnSource::Image));
    autoController.sendMessage(new message::SVNUpdate(1500, message::SvnSource::Device));
    drain();

    EXPECT_EQ(resultAtQuit, -1);
    EXPECT_THAT(texts(v), ElementsAre("Firmware upgrade failed. Please try again"));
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
            if (m.type == code(T::UpdateRequest))
                sendToController(new message::NextPackageRequest());
        }
    };
    AskingDownloader asking { controller };
    controller.setPeers(&view, &model, &asking);

    deliver(new message::UpdateRequest());
    EXPECT_THAT(model.types(), ElementsAre(code(T::UpdateRequest), code(T::NextPackageRequest)));
    EXPECT_THAT(texts(view), ElementsAre(""));
}

TEST_F(ControllerTest, AutoUpdateKeepsTheButtonDisabledUntilTheOutcome)
{
    startAndAnswer(0);
    deliver(new message::DeviceFound("Kelvo"));
    for (int i = 0; i < 3; ++i)
        deliver(new message::NextPackageResponse(i, 491, { 0xF0, 0xF7 }));
    deliver(new message::ProgressUpdate(0.6));

    for (size_t i = 0; i < view.count(); ++i)
        EXPECT_NE(view.at(i).type, code(T::UpdateButtonEnable));

    deliver(new message::UpdateStatus(0));
    EXPECT_EQ(view.at(view.count() - 2).type, code(T::UpdateButtonEnable));
}
