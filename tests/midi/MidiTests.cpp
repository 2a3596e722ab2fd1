#include "MidiTestSupport.h"
#include "midi/Midi.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace
{

using namespace midi_testing;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kelvo = 0x21;

juce::MidiMessage sysEx(const Bytes& dataBytes)
{
    Bytes wire { 0xF0 };
    wire.insert(wire.end(), dataBytes.begin(), dataBytes.end());
    wire.push_back(0xF7);
    return { wire.data(), static_cast<int>(wire.size()) };
}

// Ports whose names, failures and far ends a test chooses. What the link does
// with them is written down as events; answers are delivered at once, on the
// sending thread, to every started input.
class FakePorts final : public midi::Ports
{
public:
    using Answer = std::function<std::vector<juce::MidiMessage>(int output, const juce::MidiMessage&)>;

    FakePorts(juce::StringArray inputNames, juce::StringArray outputNames)
        : inputNames(std::move(inputNames)), outputNames(std::move(outputNames))
    {
    }

    juce::StringArray getInputNames() const override { return inputNames; }
    juce::StringArray getOutputNames() const override { return outputNames; }

    std::unique_ptr<Input> openInput(int index, juce::MidiInputCallback* callback) override
    {
        if (failingInputs.count(index) != 0)
            return nullptr;
        note("open in", index);
        return std::make_unique<FakeInput>(*this, index, callback);
    }

    std::unique_ptr<Output> openOutput(int index) override
    {
        if (failingOutputs.count(index) != 0)
            return nullptr;
        note("open out", index);
        return std::make_unique<FakeOutput>(*this, index);
    }

    std::set<int> failingInputs;
    std::set<int> failingOutputs;
    Answer answer = [](int, const juce::MidiMessage&) { return std::vector<juce::MidiMessage> {}; };

    std::vector<juce::String> events;
    std::vector<Bytes> sent;

private:
    struct FakeInput final : Input
    {
        FakeInput(FakePorts& ports, int index, juce::MidiInputCallback* callback)
            : ports(ports), index(index), callback(callback)
        {
        }
        ~FakeInput() override
        {
            ports.started.erase(this);
            ports.note("close in", index);
        }
        void start() override
        {
            ports.started.insert(this);
            ports.note("start in", index);
        }

        FakePorts& ports;
        const int index;
        juce::MidiInputCallback* const callback;
    };

    struct FakeOutput final : Output
    {
        FakeOutput(FakePorts& ports, int index) : ports(ports), index(index) {}
        ~FakeOutput() override { ports.note("close out", index); }

        void sendMessageNow(const juce::MidiMessage& message) override
        {
            ports.note("send out", index);
            ports.sent.push_back(bytesOf(message));
            for (const auto& reply : ports.answer(index, message))
                for (auto* input : ports.started)
                    input->callback->handleIncomingMidiMessage(nullptr, reply);
        }

        FakePorts& ports;
        const int index;
    };

    void note(const char* what, int index) { events.push_back(juce::String(what) + " " + juce::String(index)); }

    juce::StringArray inputNames;
    juce::StringArray outputNames;
    std::set<FakeInput*> started;
};

const Bytes ack { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x01 };
const Bytes svnReply { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
const Bytes probeOnWire { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x00, 0xF7 };

// The far end of output `pedalOutput` acknowledges probes at once.
FakePorts::Answer acknowledgeOn(int pedalOutput)
{
    return [pedalOutput](int output, const juce::MidiMessage& message) {
        if (output == pedalOutput && bytesOf(message) == probeOnWire)
            return std::vector<juce::MidiMessage> { sysEx(ack) };
        return std::vector<juce::MidiMessage> {};
    };
}

struct NoPairCase
{
    const char* what;
    juce::StringArray inputs;
    juce::StringArray outputs;
};

TEST(MidiSearch, OpensNothingAndDoesNotWaitWithoutANamePair)
{
    const NoPairCase cases[] = {
        { "no ports", {}, {} },
        { "inputs only", { "Kelvo boot" }, {} },
        { "no name shared", { "Kelvo boot", "Synth" }, { "Drums", "Kelvo" } },
        { "names differ in case only", { "Kelvo boot" }, { "kelvo boot" } },
    };

    for (const auto& c : cases)
    {
        auto ports = std::make_unique<FakePorts>(c.inputs, c.outputs);
        auto& fake = *ports;
        midi::Midi link(std::move(ports));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE(link.findDevice(kelvo)) << c.what;
        EXPECT_LT(millisecondsSince(start), 150.0) << c.what;
        EXPECT_THAT(fake.events, IsEmpty()) << c.what;
    }
}

TEST(MidiSearch, TriesEveryOutputOfAnInputsNameInOrderAndClosesEachFailedPair)
{
    // Pairs by name: (0, 2) "X", then (1, 0) and (1, 3) "A"; the pedal listens on output 3.
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "X", "A" },
                                             juce::StringArray { "A", "B", "X", "A" });
    auto& fake = *ports;
    fake.answer = acknowledgeOn(3);
    midi::Midi link(std::move(ports));

    ASSERT_TRUE(link.findDevice(kelvo));
    EXPECT_THAT(fake.events,
                ElementsAre("open in 0", "start in 0", "open out 2", "send out 2", "close in 0", "close out 2",
                            "open in 1", "start in 1", "open out 0", "send out 0", "close in 1", "close out 0",
                            "open in 1", "start in 1", "open out 3", "send out 3"));
    EXPECT_THAT(fake.sent, ElementsAre(probeOnWire, probeOnWire, probeOnWire));

    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "A");
}

TEST(MidiSearch, PassesOverAPairThatCannotBeOpened)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "A", "B", "Kelvo boot" },
                                             juce::StringArray { "A", "B", "Kelvo boot" });
    auto& fake = *ports;
    fake.failingInputs = { 0 };
    fake.failingOutputs = { 1 };
    fake.answer = acknowledgeOn(2);
    midi::Midi link(std::move(ports));

    ASSERT_TRUE(link.findDevice(kelvo));
    EXPECT_THAT(fake.events, ElementsAre("open in 1", "start in 1", "close in 1",
                                         "open in 2", "start in 2", "open out 2", "send out 2"));

    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo boot");

    link.close();
    link.getDeviceName(name);
    EXPECT_EQ(name, "");
    EXPECT_THAT(std::vector<juce::String>(fake.events.end() - 2, fake.events.end()),
                ElementsAre("close in 2", "close out 2"));
}

// A link connected to fake ports whose far end acknowledges probes and answers
// an SVN query with the messages that the test chooses.
class ConnectedLink : public testing::Test
{
protected:
    void SetUp() override
    {
        auto ports = std::make_unique<FakePorts>(juce::StringArray { "Kelvo boot" },
                                                 juce::StringArray { "Kelvo boot" });
        fake = ports.get();
        fake->answer = [this](int, const juce::MidiMessage& message) {
            if (bytesOf(message) == probeOnWire)
                return std::vector<juce::MidiMessage> { sysEx(ack) };
            return answerToRequest;
        };
        link = std::make_unique<midi::Midi>(std::move(ports));
        ASSERT_TRUE(link->findDevice(kelvo));
        fake->sent.clear();
    }

    FakePorts* fake = nullptr;
    std::vector<juce::MidiMessage> answerToRequest;
    std::unique_ptr<midi::Midi> link;
};

const Bytes svnQuery { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x03 };

struct RecognitionCase
{
    const char* what;
    std::vector<juce::MidiMessage> incoming;
    bool replied;
    Bytes reply;
};

TEST_F(ConnectedLink, CollectsOnlyRepliesWithTheHeader)
{
    const Bytes otherModel { 0x00, 0x20, 0x1F, 0x00, 0x22, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
    const Bytes otherMaker { 0x00, 0x20, 0x1E, 0x00, kelvo, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
    const Bytes secondReply { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x05, 0x01 };
    auto bothReplies = svnReply;
    bothReplies.insert(bothReplies.end(), secondReply.begin(), secondReply.end());
    const juce::uint8 truncated[] = { 0xF0, 0x00, 0x20 };
    const juce::uint8 sysExStartOnly[] = { 0xF0 };

    const RecognitionCase cases[] = {
        { "SVN reply, header included", { sysEx(svnReply) }, true, svnReply },
        { "two replies, in order of arrival", { sysEx(svnReply), sysEx(secondReply) }, true, bothReplies },
        { "acknowledgement is no reply", { sysEx(ack) }, false, {} },
        { "acknowledgement with more bytes is no reply", { sysEx({ 0x00, 0x20, 0x1F, 0x00, kelvo, 0x01, 0x05 }) },
          false, {} },
        { "acknowledgement does not end the wait", { sysEx(ack), sysEx(svnReply) }, true, svnReply },
        { "other model id", { sysEx(otherModel) }, false, {} },
        { "other maker", { sysEx(otherMaker) }, false, {} },
        { "not SysEx", { juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100) }, false, {} },
        { "header without command byte", { sysEx({ 0x00, 0x20, 0x1F, 0x00, kelvo }) }, false, {} },
        { "no data bytes", { sysEx({}) }, false, {} },
        { "SysEx cut short", { juce::MidiMessage(truncated, 3), juce::MidiMessage(sysExStartOnly, 1) }, false, {} },
    };

    for (const auto& c : cases)
    {
        answerToRequest = c.incoming;
        const Bytes untouched { 0xEE };
        auto reply = arrayOf(untouched);

        EXPECT_EQ(link->sendAndReceive(arrayOf(svnQuery), reply, 2), c.replied) << c.what;
        EXPECT_EQ(bytesOf(reply), c.replied ? c.reply : untouched) << c.what;
    }
}

TEST_F(ConnectedLink, SendsARunStartingWithF0UnchangedAndFramesAnyOther)
{
    Bytes dataMessage { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x52, 0x00 };
    while (dataMessage.size() < 598)
        dataMessage.push_back(static_cast<juce::uint8>(dataMessage.size() & 0x7F));
    dataMessage.push_back(0xF7);

    EXPECT_TRUE(link->sendBytes(arrayOf(dataMessage)));
    EXPECT_TRUE(link->sendBytes(arrayOf(svnQuery)));
    EXPECT_TRUE(link->sendBytes({}));

    EXPECT_THAT(fake->sent, ElementsAre(dataMessage, Bytes { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x03, 0xF7 },
                                        Bytes { 0xF0, 0xF7 }));
}

TEST_F(ConnectedLink, WithoutAReplyWaitsTheTicksAndLeavesTheReplyAlone)
{
    const Bytes untouched { 0xEE };
    auto reply = arrayOf(untouched);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 20));
    const auto waited = millisecondsSince(start);

    EXPECT_GE(waited, 195.0);
    EXPECT_LT(waited, 2000.0);
    EXPECT_EQ(bytesOf(reply), untouched);

    // With no ticks the request still goes out, and there is no wait.
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 0));
    EXPECT_EQ(fake->sent.size(), 2u);
}

TEST_F(ConnectedLink, SendsNothingOnceClosed)
{
    link->close();
    juce::Array<juce::uint8> reply;

    EXPECT_FALSE(link->sendBytes(arrayOf(svnQuery)));
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 2));
    EXPECT_THAT(fake->sent, IsEmpty());
}

// Against the virtual pedal, whose answers come from a thread of its own.
virtualpedal::Config pedal(const juce::String& text)
{
    juce::String error;
    const auto config = virtualpedal::Config::parse(text, error);
    EXPECT_TRUE(config.has_value()) << error;
    return config.value_or(virtualpedal::Config {});
}

TEST(MidiWithVirtualPedal, FindsThePedalAndReadsItsReplyWhenItComes)
{
    virtualpedal::VirtualPedal kelvoPedal(pedal("ports=Synth;ack_ms=50;old_svn=1550"));
    midi::Midi link(kelvoPedal.createPorts());

    // Before the pedal is found nothing can be sent.
    juce::Array<juce::uint8> reply;
    EXPECT_FALSE(link.sendBytes(arrayOf(svnQuery)));
    EXPECT_FALSE(link.sendAndReceive(arrayOf(svnQuery), reply, 20));

    ASSERT_TRUE(link.findDevice(kelvo));
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo boot");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(link.sendAndReceive(arrayOf(svnQuery), reply, 20));
    EXPECT_GE(millisecondsSince(start), 45.0);
    EXPECT_EQ(bytesOf(reply), svnReply);

    std::vector<juce::String> kinds;
    for (const auto& event : kelvoPedal.transcript())
        kinds.push_back(event.dir + " " + event.kind);
    EXPECT_THAT(kinds, ElementsAre("in probe", "out ack", "in svn-query", "out svn-reply"));
}

TEST(MidiWithVirtualPedal, AnAcknowledgementAfterTheWaitDoesNotCount)
{
    virtualpedal::VirtualPedal kelvoPedal(pedal("ack_ms=400"));
    midi::Midi link(kelvoPedal.createPorts());

    EXPECT_FALSE(link.findDevice(kelvo));

    // The late acknowledgement goes out to a closed port, and nothing comes of it.
    ASSERT_TRUE(waitUntil([&] { return kelvoPedal.transcript().size() == 2; }));
    const auto transcript = kelvoPedal.transcript();
    EXPECT_EQ(transcript[1].kind, "ack");
    EXPECT_GE(transcript[1].t - transcript[0].t, 400.0);

    juce::Array<juce::uint8> reply;
    EXPECT_FALSE(link.sendAndReceive(arrayOf(svnQuery), reply, 2));
}

TEST(MidiWithVirtualPedal, DoesNotAnswerForAnotherModel)
{
    virtualpedal::VirtualPedal kelvoPedal(pedal(""));
    midi::Midi link(kelvoPedal.createPorts());

    EXPECT_FALSE(link.findDevice(0x22));
    ASSERT_EQ(kelvoPedal.transcript().size(), 1u);
    EXPECT_EQ(kelvoPedal.transcript()[0].kind, "other");
}

} // namespace
