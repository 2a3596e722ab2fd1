/*
 * Tests the link to the pedal: how it searches pairs of ports with the same name, and how it sends
 * requests and takes replies. Most tests hand the link a FakePorts, keep a plain reference to it,
 * and read its events and sent bytes afterwards; that reference holds as long as the link does,
 * since the link owns the ports. Fake answers arrive inside the send call, while the tests of
 * deadlines, cancelling and late messages bring in a second thread. The last tests run against the
 * virtual pedal, which answers after real delays. Time limits leave room for a loaded machine.
 */
#include "MidiTestSupport.h"
#include "midi/Midi.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace
{

using namespace midi_testing;
using testing::ElementsAre;
using testing::IsEmpty;

// The model id, which is the fifth data byte of the messages below. The tests use 0x22 for a model
// that is not this one.
constexpr int kelvo = 0x21;

// Adds the F0 and F7 around the data bytes, so an empty list gives F0 F7. The message copies the
// bytes, which lets the local buffer go.
juce::MidiMessage sysEx(const Bytes& dataBytes)
{
    Bytes wire { 0xF0 };
    wire.insert(wire.end(), dataBytes.begin(), dataBytes.end());
    wire.push_back(0xF7);
    return { wire.data(), static_cast<int>(wire.size()) };
}

// Ports whose listings, failures and far ends a test chooses. Input i of the
// names given is identified as "in i", output j as "out j". What the link does
// with them is written down as events; answers are delivered at once, on the
// sending thread, to every started input.
class FakePorts final : public midi::Ports
{
public:
    using Answer = std::function<std::vector<juce::MidiMessage>(int output, const juce::MidiMessage&)>;

    FakePorts(const juce::StringArray& inputNames, const juce::StringArray& outputNames)
        : inputs(listing(inputNames, "in")), outputs(listing(outputNames, "out"))
    {
    }

    // The identifier comes from the position and not from the name, so that ports of the same name
    // stay apart: "A", "B", "X", "A" become "out 0" to "out 3".
    static juce::Array<juce::MidiDeviceInfo> listing(const juce::StringArray& names, const juce::String& direction)
    {
        juce::Array<juce::MidiDeviceInfo> ports;
        for (int i = 0; i < names.size(); ++i)
            ports.add({ names[i], direction + " " + juce::String(i) });
        return ports;
    }

    juce::Array<juce::MidiDeviceInfo> getInputs() const override
    {
        // Counted for the inputs alone, so that one look at both directions counts once.
        ++listings;
        return listed(inputs, inputsLater);
    }
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override { return listed(outputs, outputsLater); }
    bool mayHaveChanged() override { return mayChange; }
    bool available() override { return midiSystem; }

    // Plugs a pair in, or unplugs the pair of that name.
    void plug(const juce::String& name, int index)
    {
        // The caller picks the index, which need not match the position. A new index stands for a
        // device with a new identifier, a used one for a device that takes over an old identifier.
        inputs.add({ name, "in " + juce::String(index) });
        outputs.add({ name, "out " + juce::String(index) });
    }
    void unplug(const juce::String& name)
    {
        // Changes the listing alone. Inputs and outputs already open stay open, so the link has to
        // learn from a listing that its pair has gone.
        inputs.removeIf([&](const juce::MidiDeviceInfo& port) { return port.name == name; });
        outputs.removeIf([&](const juce::MidiDeviceInfo& port) { return port.name == name; });
    }

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        // A refused open leaves no event, so the events show the opens that succeeded.
        if (failing.count(identifier) != 0)
            return nullptr;
        events.push_back("open " + identifier);
        return std::make_unique<FakeInput>(*this, identifier, callback);
    }

    std::unique_ptr<Output> openOutput(const juce::String& identifier) override
    {
        if (failing.count(identifier) != 0)
            return nullptr;
        events.push_back("open " + identifier);
        return std::make_unique<FakeOutput>(*this, identifier);
    }

    // Mutable because a const listing call can replace them, see listed.
    mutable juce::Array<juce::MidiDeviceInfo> inputs;
    mutable juce::Array<juce::MidiDeviceInfo> outputs;
    // When set, what every listing after the first gives: the ports changed meanwhile.
    std::optional<juce::Array<juce::MidiDeviceInfo>> inputsLater, outputsLater;
    // Ports that cannot be opened: held by another program, or gone since the listing.
    std::set<juce::String> failing;
    // What mayHaveChanged says, and how many listings of the inputs were taken.
    bool mayChange = true;
    // Mutable because getInputs is const and counts here.
    mutable int listings = 0;
    // False: the computer has no MIDI system.
    bool midiSystem = true;
    // Inputs that deliver a message while they close, as a late answer can arrive then.
    std::map<juce::String, juce::MidiMessage> arrivingAtClose;
    // Silent by default. It is called anew for every message sent, so a test can swap it between
    // two searches.
    Answer answer = [](int, const juce::MidiMessage&) { return std::vector<juce::MidiMessage> {}; };

    // What the link did, in order, as an action and a port such as "open in 0" or "send out 2".
    // Tests clear it to look at one step alone.
    std::vector<juce::String> events;
    // The messages as they went out, with F0 and F7.
    std::vector<Bytes> sent;

private:
    static juce::Array<juce::MidiDeviceInfo> listed(juce::Array<juce::MidiDeviceInfo>& first,
                                                    const std::optional<juce::Array<juce::MidiDeviceInfo>>& later)
    {
        // Copied before the replacement below, so the first call still gives the old list and the
        // next ones give the later list.
        const auto now = first;
        if (later)
            first = *later;
        return now;
    }

    struct FakeInput final : Input
    {
        FakeInput(FakePorts& ports, juce::String identifier, juce::MidiInputCallback* callback)
            : ports(ports), identifier(std::move(identifier)), callback(callback)
        {
        }
        ~FakeInput() override
        {
            // Delivered before this input leaves started and before its close is written down, so
            // the link gets the message in the middle of closing the pair.
            if (const auto late = ports.arrivingAtClose.find(identifier); late != ports.arrivingAtClose.end())
                callback->handleIncomingMidiMessage(nullptr, late->second);
            // The set holds plain pointers; one left behind would be followed at the next answer.
            ports.started.erase(this);
            ports.events.push_back("close " + identifier);
        }
        void start() override
        {
            // Until this call an input gets no answers, so a link that sent its probe before
            // starting the input would miss the acknowledgement.
            ports.started.insert(this);
            ports.events.push_back("start " + identifier);
        }

        FakePorts& ports;
        const juce::String identifier;
        juce::MidiInputCallback* const callback;
    };

    struct FakeOutput final : Output
    {
        FakeOutput(FakePorts& ports, juce::String identifier) : ports(ports), identifier(std::move(identifier)) {}
        ~FakeOutput() override { ports.events.push_back("close " + identifier); }

        // The answers reach the link before this call returns, so a reply can be there before the
        // link has begun to wait for it.
        void sendMessageNow(const juce::MidiMessage& message) override
        {
            ports.events.push_back("send " + identifier);
            ports.sent.push_back(bytesOf(message));
            // The number after the space: "out 3" gives 3.
            const int index = identifier.fromFirstOccurrenceOf(" ", false, false).getIntValue();
            for (const auto& reply : ports.answer(index, message))
                for (auto* input : ports.started)
                    input->callback->handleIncomingMidiMessage(nullptr, reply);
        }

        FakePorts& ports;
        const juce::String identifier;
    };

    // Not owned. An input enters at start and leaves in its destructor.
    std::set<FakeInput*> started;
};

// Data bytes without F0 and F7, as sysEx takes them: four header bytes, the model id, then command
// 0x01.
const Bytes ack { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x01 };
// Command 0x04, then a byte of top bits, here 0, and four bytes with the least significant first:
// 0E 06 00 00 is 0x060E, or 1550.
const Bytes svnReply { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
// The probe is command 0x00. It is written with its frame because it is compared with whole
// messages.
const Bytes probeOnWire { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x00, 0xF7 };

// The far end of output `pedalOutput` acknowledges probes at once.
FakePorts::Answer acknowledgeOn(int pedalOutput)
{
    // Captured by value, since the returned function outlives the parameter.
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

// Names must match exactly, case included, for an input and an output to make a pair. Without a
// pair no port may be opened.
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
        // Taken before the move. The object stays where it is and changes owner, so the reference
        // still holds afterwards.
        auto& fake = *ports;
        midi::Midi link(std::move(ports));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ(link.findDevice(kelvo), midi::Found::nothing) << c.what;
        // Half of the 300 ms that one silent pair costs, so a single probe wait would show.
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

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);
    // Each failed pair closes input first, then output, before the next one opens. Input 1 is
    // closed and opened again between its two outputs, and each input is started before its output
    // is opened.
    EXPECT_THAT(fake.events,
                ElementsAre("open in 0", "start in 0", "open out 2", "send out 2", "close in 0", "close out 2",
                            "open in 1", "start in 1", "open out 0", "send out 0", "close in 1", "close out 0",
                            "open in 1", "start in 1", "open out 3", "send out 3"));
    // One probe for each of the three pairs, with the same bytes every time.
    EXPECT_THAT(fake.sent, ElementsAre(probeOnWire, probeOnWire, probeOnWire));

    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "A");
}

TEST(MidiSearch, PassesOverAPairThatCannotBeOpened)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "A", "B", "Kelvo" },
                                             juce::StringArray { "A", "B", "Kelvo" });
    auto& fake = *ports;
    // The two halves of a pair fail differently. With "in 0" refused, output 0 is not tried; with
    // "out 1" refused, input 1 is already open and has to be closed again.
    fake.failing = { "in 0", "out 1" };
    fake.answer = acknowledgeOn(2);
    midi::Midi link(std::move(ports));

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);
    EXPECT_THAT(fake.events, ElementsAre("open in 1", "start in 1", "close in 1",
                                         "open in 2", "start in 2", "open out 2", "send out 2"));

    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo");

    // Closing also forgets the name, so an empty name goes with a closed link.
    link.close();
    link.getDeviceName(name);
    EXPECT_EQ(name, "");
    EXPECT_THAT(std::vector<juce::String>(fake.events.end() - 2, fake.events.end()),
                ElementsAre("close in 2", "close out 2"));
}

TEST(MidiSearch, OpensThePortsOfItsOneListingWhateverTheListBecomes)
{
    // Once listed, a device comes in ahead of the others and another goes:
    // by position in a new listing, the pedal's pair would be taken for another.
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Synth", "Kelvo", "Gone" },
                                             juce::StringArray { "Synth", "Kelvo", "Gone" });
    auto& fake = *ports;
    fake.inputsLater = fake.inputs;
    // This moves the pedal from position 1 to position 2 in the later lists, where position 1 is
    // now Synth. Opening by identifier from the first list still reaches "in 1" and "out 1".
    fake.inputsLater->insert(0, juce::MidiDeviceInfo("New", "in 7"));
    fake.outputsLater = fake.outputs;
    fake.outputsLater->insert(0, juce::MidiDeviceInfo("New", "out 7"));
    fake.failing = { "in 2" };
    fake.answer = acknowledgeOn(1);
    midi::Midi link(std::move(ports));

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);
    EXPECT_THAT(fake.events, ElementsAre("open in 0", "start in 0", "open out 0", "send out 0", "close in 0",
                                         "close out 0", "open in 1", "start in 1", "open out 1", "send out 1"));
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo");
}

struct AcknowledgementCase
{
    const char* what;
    Bytes answer;
    bool found;
};

TEST(MidiSearch, OnlyAnAcknowledgementOfItsModelFindsThePedal)
{
    // Each refused row breaks one part of the header or the command. Further bytes after a good
    // header and command 0x01 do no harm.
    const AcknowledgementCase cases[] = {
        { "acknowledgement", ack, true },
        { "acknowledgement with further data bytes", { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x01, 0x05, 0x11 }, true },
        // A through port sends every message back to its sender.
        { "the probe echoed back", { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x00 }, false },
        { "a reply-shaped message", svnReply, false },
        { "acknowledgement for another model", { 0x00, 0x20, 0x1F, 0x00, 0x22, 0x01 }, false },
        { "acknowledgement from another maker", { 0x00, 0x20, 0x1E, 0x00, kelvo, 0x01 }, false },
        { "header without command byte", { 0x00, 0x20, 0x1F, 0x00, kelvo }, false },
    };

    for (const auto& c : cases)
    {
        auto ports = std::make_unique<FakePorts>(juce::StringArray { "Pair" }, juce::StringArray { "Pair" });
        // The reference to c is good here because the table outlives the link. The answer goes to
        // any message, whatever it is.
        ports->answer = [&c](int, const juce::MidiMessage&) { return std::vector<juce::MidiMessage> { sysEx(c.answer) }; };
        midi::Midi link(std::move(ports));
        // The table asks only whether the pedal was found, so every other result counts as not
        // found.
        EXPECT_EQ(link.findDevice(kelvo) == midi::Found::pedal, c.found) << c.what;
    }
}

// An acknowledgement that arrives while a silent pair closes belongs to that
// pair: the next pair, silent too, must not count as the pedal, or the image
// would go to another device.
TEST(MidiSearch, AnAcknowledgementArrivingAsAPairClosesCountsForNoOtherPair)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Synth", "Drums" },
                                             juce::StringArray { "Synth", "Drums" });
    // The first pair stays silent through its wait and acknowledges as it closes. If that were
    // still remembered when the second pair is probed, Drums would be taken for the pedal.
    ports->arrivingAtClose.emplace("in 0", sysEx(ack));
    midi::Midi link(std::move(ports));

    EXPECT_EQ(link.findDevice(kelvo), midi::Found::nothing);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_TRUE(name.isEmpty());
}

TEST(MidiSearch, CancelEndsTheSearchAtOnceAndEveryLaterOne)
{
    juce::StringArray studio;
    for (int i = 0; i < 8; ++i)
        studio.add("Pair " + juce::String(i));
    // These ports keep the default answer, which is none, so every pair would use up its whole
    // wait.
    auto ports = std::make_unique<FakePorts>(studio, studio);
    midi::Midi link(std::move(ports));

    // Eight silent pairs take 2.4 s to search; the cancel comes early in the second.
    std::thread canceller([&link] {
        juce::Thread::sleep(400);
        link.cancel();
    });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ(link.findDevice(kelvo), midi::Found::nothing);
    const auto searched = millisecondsSince(start);
    // Joined before the checks, as the thread uses the link.
    canceller.join();
    // Half of the full search, which leaves a slow machine room and still fails if the cancel is
    // ignored.
    EXPECT_LT(searched, 1200.0);

    const auto again = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ(link.findDevice(kelvo), midi::Found::nothing);
    // Less than the wait for one pair, so the cancel must still hold when the second search
    // begins.
    EXPECT_LT(millisecondsSince(again), 200.0);
}

// The far ends of these outputs acknowledge probes at once.
FakePorts::Answer acknowledgeOn(std::set<int> pedalOutputs)
{
    return [pedalOutputs](int output, const juce::MidiMessage& message) {
        if (pedalOutputs.count(output) != 0 && bytesOf(message) == probeOnWire)
            return std::vector<juce::MidiMessage> { sysEx(ack) };
        return std::vector<juce::MidiMessage> {};
    };
}

// Reads the probed inputs from the start events: "start in 2" gives "in 2". An input whose output
// then fails to open counts too, because it is started first.
std::vector<juce::String> probedInputs(const std::vector<juce::String>& events)
{
    std::vector<juce::String> probed;
    for (const auto& event : events)
        if (event.startsWith("start "))
            probed.push_back(event.fromFirstOccurrenceOf(" ", false, false));
    return probed;
}

// One search over pairs whose inputs and outputs have the same names. The answering numbers are
// output indexes, and probed lists the inputs in the order they must be started.
struct SearchCase
{
    const char* what;
    juce::StringArray names;
    std::set<int> answering;
    std::set<juce::String> failing;
    midi::Search search;
    midi::Found found;
    juce::String name;
    std::vector<juce::String> probed;
};

TEST(MidiSearch, PrefersThePedalInBootModeAndTellsAHeldOrASecondPedal)
{
    // In the first row the boot-mode pair is third in the list but is probed first and ends the
    // search, so "in 0" is never started. A held port counts as a held pedal by its name: a held
    // Synth gives nothing. The whole searches go on after the first answer; where "in 0" is passed
    // over, "in 1" is started twice and ends up connected.
    const SearchCase cases[] = {
        { "a pedal in boot mode before one that is not", { "Kelvo", "Synth", "Kelvo boot" }, { 0, 2 }, {}, {},
          midi::Found::pedal, "Kelvo boot", { "in 2" } },
        { "held pedal", { "Synth", "Kelvo boot" }, { 1 }, { "in 1" }, {}, midi::Found::held, "Kelvo boot", { "in 0" } },
        { "held output of the pedal", { "Kelvo boot" }, { 0 }, { "out 0" }, {}, midi::Found::held, "Kelvo boot",
          { "in 0" } },
        { "another program's port held", { "Synth", "Kelvo" }, { 1 }, { "in 0" }, {}, midi::Found::pedal, "Kelvo",
          { "in 1" } },
        { "another program's port held, and no pedal", { "Synth" }, {}, { "in 0" }, {}, midi::Found::nothing, "",
          {} },
        { "a whole search: two answer", { "Kelvo", "Kelvo boot" }, { 0, 1 }, {}, { {}, false, true },
          midi::Found::severalPedals, "", { "in 1", "in 0" } },
        { "a whole search that passes the other pedal over", { "Kelvo", "Kelvo boot" }, { 0, 1 }, {},
          { { "in 0" }, false, true }, midi::Found::pedal, "Kelvo boot", { "in 1", "in 1" } },
    };

    for (const auto& c : cases)
    {
        auto ports = std::make_unique<FakePorts>(c.names, c.names);
        auto& fake = *ports;
        fake.failing = c.failing;
        fake.answer = acknowledgeOn(c.answering);
        midi::Midi link(std::move(ports));

        EXPECT_EQ(link.findDevice(kelvo, c.search), c.found) << c.what;
        juce::String name;
        link.getDeviceName(name);
        // A held pedal gives its name although the link is not connected to it.
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(probedInputs(fake.events), c.probed) << c.what;
        EXPECT_EQ(link.isConnected(), c.found == midi::Found::pedal) << c.what;
    }
}

TEST(MidiSearch, ASearchOfNewPairsProbesOnlyWhatCameSinceAndWhatWasHeld)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Synth", "Kelvo boot" },
                                             juce::StringArray { "Synth", "Kelvo boot" });
    auto& fake = *ports;
    fake.failing = { "in 1" };
    // No pair has output 2 yet, so Synth stays silent and the refused boot-mode pair decides the
    // result.
    fake.answer = acknowledgeOn(2);
    midi::Midi link(std::move(ports));
    midi::Search newPairs;
    // Limits a search to pairs that have had no probe so far. The pair that could not be opened is
    // one of them, Synth is not.
    newPairs.onlyUnprobed = true;

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::held);
    fake.events.clear();
    // The held pair is tried again; the silent one is not.
    fake.failing.clear();
    // Output 3 does not exist until the pedal is plugged in below, so the held pair, now open to
    // the link, stays silent as well.
    fake.answer = acknowledgeOn(3);
    EXPECT_EQ(link.findDevice(kelvo, newPairs), midi::Found::nothing);
    EXPECT_EQ(probedInputs(fake.events), std::vector<juce::String> { "in 1" });

    fake.events.clear();
    // Opening, probing and closing ports is no change; the list is the one that the last search
    // saw.
    EXPECT_FALSE(link.listingChanged());
    // Plugged in again: a new identifier.
    fake.unplug("Kelvo boot");
    fake.plug("Kelvo boot", 3);
    EXPECT_TRUE(link.listingChanged());
    EXPECT_FALSE(link.listingChanged()) << "a change is told once";
    EXPECT_EQ(link.findDevice(kelvo, newPairs), midi::Found::pedal);
    // Synth has been silent since the first search and is still left alone; the new pair is the
    // one input started.
    EXPECT_EQ(probedInputs(fake.events), std::vector<juce::String> { "in 3" });
}

// A silent device unplugged and the pedal plugged in where it was listed,
// under the same identifiers: the pedal is new to the search, and probed.
TEST(MidiSearch, ASearchOfNewPairsProbesThePedalListedWhereASilentDeviceWas)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Synth" }, juce::StringArray { "Synth" });
    auto& fake = *ports;
    midi::Midi link(std::move(ports));
    midi::Search newPairs;
    newPairs.onlyUnprobed = true;

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::nothing);
    fake.unplug("Synth");
    // Index 0 again: the pedal has the identifiers that Synth had, and the name alone tells them
    // apart. A search that remembered identifiers would pass the pedal over.
    fake.plug("Kelvo boot", 0);
    fake.answer = acknowledgeOn(0);
    fake.events.clear();

    EXPECT_TRUE(link.listingChanged());
    EXPECT_EQ(link.findDevice(kelvo, newPairs), midi::Found::pedal);
    EXPECT_EQ(probedInputs(fake.events), std::vector<juce::String> { "in 0" });
}

TEST(MidiSearch, WithoutAMidiSystemSaysSoAndListsNothing)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Kelvo boot" }, juce::StringArray { "Kelvo boot" });
    auto& fake = *ports;
    fake.midiSystem = false;
    // The ports would list a pedal that answers, so the result can come only from asking whether
    // there is a MIDI system, and before any listing.
    fake.answer = acknowledgeOn(0);
    midi::Midi link(std::move(ports));

    EXPECT_EQ(link.findDevice(kelvo), midi::Found::noMidi);
    EXPECT_EQ(fake.listings, 0);
    EXPECT_THAT(fake.events, IsEmpty());
}

TEST(MidiSearch, TakesNoListingWhileThePortsSayNothingChanged)
{
    auto ports = std::make_unique<FakePorts>(juce::StringArray { "Kelvo boot" }, juce::StringArray { "Kelvo boot" });
    auto& fake = *ports;
    fake.answer = acknowledgeOn(0);
    midi::Midi link(std::move(ports));
    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);

    // Taking a listing costs the system work, and the ports can say that none is needed. The three
    // calls below must then do without one.
    fake.mayChange = false;
    const int listings = fake.listings;
    EXPECT_FALSE(link.listingChanged());
    EXPECT_TRUE(link.isConnected());
    EXPECT_TRUE(link.sendBytes({ 0x01 }));
    EXPECT_EQ(fake.listings, listings);
}

// A link connected to fake ports whose far end acknowledges probes and answers
// an SVN query with the messages that the test chooses.
class ConnectedLink : public testing::Test
{
protected:
    // Connects the link before each test. If the search fails, the assertion keeps the test body
    // from running.
    void SetUp() override
    {
        auto ports = std::make_unique<FakePorts>(juce::StringArray { "Kelvo boot" },
                                                 juce::StringArray { "Kelvo boot" });
        // Kept before the move; the link owns the ports, so this pointer is good until the link
        // goes.
        fake = ports.get();
        fake->answer = [this](int, const juce::MidiMessage& message) {
            if (bytesOf(message) == probeOnWire)
                return std::vector<juce::MidiMessage> { sysEx(ack) };
            // Read when the request is sent, so a test can set answerToRequest after this function
            // was made.
            return answerToRequest;
        };
        link = std::make_unique<midi::Midi>(std::move(ports));
        ASSERT_EQ(link->findDevice(kelvo), midi::Found::pedal);
        // Drops the probe, so that the tests count their own messages. The events of the search
        // stay.
        fake->sent.clear();
    }

    FakePorts* fake = nullptr;
    // Empty unless a test fills it, which means no reply.
    std::vector<juce::MidiMessage> answerToRequest;
    std::unique_ptr<midi::Midi> link;
};

// Command 0x03 without F0 and F7, which the link adds as it sends.
const Bytes svnQuery { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x03 };

// The reply column matters only where replied is true; otherwise the caller's array must stay as
// it was.
struct RecognitionCase
{
    const char* what;
    std::vector<juce::MidiMessage> incoming;
    bool replied;
    Bytes reply;
};

TEST_F(ConnectedLink, TakesTheFirstReplyWithTheHeaderAndNothingAfterIt)
{
    const Bytes otherModel { 0x00, 0x20, 0x1F, 0x00, 0x22, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
    const Bytes otherMaker { 0x00, 0x20, 0x1E, 0x00, kelvo, 0x04, 0x00, 0x0E, 0x06, 0x00, 0x00 };
    // A command other than 0x04 on purpose: any message with the right header counts as a reply,
    // except an acknowledgement.
    const Bytes secondReply { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x05, 0x01 };
    const juce::uint8 truncated[] = { 0xF0, 0x00, 0x20 };
    const juce::uint8 sysExStartOnly[] = { 0xF0 };
    // A reply one packed byte short of a number, and a message of the pedal's
    // after it whose bytes would complete one if the two were read as one.
    const Bytes shortReply { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x04, 0x00, 0x0E, 0x06, 0x00 };
    const Bytes status { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x02, 0x00, 0x0F, 0x06, 0x00, 0x00 };
    // A chatty device: only the first reply is kept.
    const std::vector<juce::MidiMessage> flood(1000, sysEx(secondReply));

    // The rows send their messages in one go during the request. Where two would count, the first
    // must come back alone, neither joined to the second nor replaced by it.
    const RecognitionCase cases[] = {
        { "SVN reply, header included", { sysEx(svnReply) }, true, svnReply },
        { "two replies: the first alone", { sysEx(svnReply), sysEx(secondReply) }, true, svnReply },
        { "a short reply and a message after it: the short one alone", { sysEx(shortReply), sysEx(status) }, true,
          shortReply },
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
        { "a flood of replies", flood, true, secondReply },
    };

    for (const auto& c : cases)
    {
        answerToRequest = c.incoming;
        // A marker that is in none of the replies. It must be gone after a reply, which shows that
        // the array is replaced and not added to, and still there without one.
        const Bytes untouched { 0xEE };
        auto reply = arrayOf(untouched);

        EXPECT_EQ(link->sendAndReceive(arrayOf(svnQuery), reply, 20), c.replied) << c.what;
        EXPECT_EQ(bytesOf(reply), c.replied ? c.reply : untouched) << c.what;
    }
}

TEST_F(ConnectedLink, SendsARunStartingWithF0UnchangedAndFramesAnyOther)
{
    // Builds a message of 599 bytes: eight to begin with, filled up to 598, then F7. The mask
    // keeps the filling below 0x80, as SysEx data must be; the byte at position 128 becomes 0.
    Bytes dataMessage { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x52, 0x00 };
    while (dataMessage.size() < 598)
        dataMessage.push_back(static_cast<juce::uint8>(dataMessage.size() & 0x7F));
    dataMessage.push_back(0xF7);

    EXPECT_TRUE(link->sendBytes(arrayOf(dataMessage)));
    EXPECT_TRUE(link->sendBytes(arrayOf(svnQuery)));
    // An empty run does not start with F0, so it is framed too and goes out as F0 F7.
    EXPECT_TRUE(link->sendBytes({}));

    EXPECT_THAT(fake->sent, ElementsAre(dataMessage, Bytes { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x03, 0xF7 },
                                        Bytes { 0xF0, 0xF7 }));
}

TEST_F(ConnectedLink, WithoutAReplyWaitsTheTicksAndLeavesTheReplyAlone)
{
    const Bytes untouched { 0xEE };
    auto reply = arrayOf(untouched);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 200));
    const auto waited = millisecondsSince(start);

    // Slightly under 200 ms, to allow for how the clock and the wait round; the upper limit is
    // wide for a busy machine.
    EXPECT_GE(waited, 195.0);
    EXPECT_LT(waited, 2000.0);
    EXPECT_EQ(bytesOf(reply), untouched);

    // With no ticks the request still goes out, and there is no wait.
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 0));
    // Both requests went out, the one without a wait included.
    EXPECT_EQ(fake->sent.size(), 2u);
}

// A message that was still arriving when the query began (its append holds
// the lock for a while), and the pedal's answer later: the query
// must wait for a message that it has not discarded, never return an empty one.
TEST_F(ConnectedLink, AMessageArrivingAsTheQueryBeginsDoesNotStandForTheReply)
{
    Bytes huge { 0x00, 0x20, 0x1F, 0x00, kelvo, 0x02 };
    // 64 MB, so that copying the message takes long enough for the query to begin meanwhile.
    // Command 0x02 makes it one that counts as a reply.
    huge.resize(64 * 1024 * 1024, 0x11);
    const auto leftover = sysEx(huge);

    // Which thread gets there first is a matter of timing, so the race is run more than once.
    for (int round = 0; round < 3; ++round)
    {
        juce::WaitableEvent arriving;
        std::thread input([&] {
            arriving.signal();
            link->handleIncomingMidiMessage(nullptr, leftover);
            // Late enough that the query looks for it first, however busy the machine.
            juce::Thread::sleep(500);
            link->handleIncomingMidiMessage(nullptr, sysEx(svnReply));
        });
        // Waits until the other thread runs, then gives it 2 ms to get into the delivery before
        // the query starts.
        arriving.wait();
        juce::Thread::sleep(2);

        juce::Array<juce::uint8> reply;
        // The wait of 1500 is well beyond the 500 ms pause before the real reply.
        const bool replied = link->sendAndReceive(arrayOf(svnQuery), reply, 1500);
        // Joined before the assertion: a failing ASSERT returns at once, and destroying a thread
        // that is still joinable ends the program.
        input.join();

        ASSERT_TRUE(replied) << "round " << round;
        // Either message may be the one taken, depending on the race; what must not come back is a
        // reply without bytes.
        EXPECT_FALSE(reply.isEmpty()) << "round " << round << ": a reply flagged without its message";
    }
}

// The reply deadline from both sides, 200 ms by the clock: a reply inside it
// is taken, one after it is not (nor is it left for the next request to take
// as its own), however late the looks for it wake on a loaded machine.
TEST_F(ConnectedLink, TakesAReplyInsideItsDeadlineAndNotOneAfterIt)
{
    // Milliseconds until the pedal answers, on either side of the 200 ms deadline and far enough
    // from it for a slow machine.
    const std::pair<int, bool> cases[] = { { 150, true }, { 400, false } };

    for (const auto& [replyAfterMs, taken] : cases)
    {
        SCOPED_TRACE(replyAfterMs);
        // The delay is copied under a new name because C++17 does not let a lambda capture a
        // structured binding.
        std::thread pedal([this, delay = replyAfterMs] {
            juce::Thread::sleep(delay);
            link->handleIncomingMidiMessage(nullptr, sysEx(svnReply));
        });
        juce::Array<juce::uint8> reply;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const bool replied = link->sendAndReceive(arrayOf(svnQuery), reply, 200);
        const auto waited = millisecondsSince(start);
        pedal.join();

        EXPECT_EQ(replied, taken);
        // For the late case the reply has reached the link by now, since the thread was joined,
        // and the caller's array must still be empty.
        EXPECT_EQ(bytesOf(reply), taken ? svnReply : Bytes {});
        if (! taken)
        {
            EXPECT_LT(waited, double(replyAfterMs)) << "gave up at its deadline, before the reply came";
        }
    }
}

TEST_F(ConnectedLink, CancelEndsTheWaitForAReply)
{
    std::thread canceller([this] {
        juce::Thread::sleep(100);
        link->cancel();
    });
    juce::Array<juce::uint8> reply;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 10000));
    const auto waited = millisecondsSince(start);
    canceller.join();
    EXPECT_LT(waited, 1500.0) << "ten seconds without the cancel";
}

// The close of the program cancels the link: from then on nothing is opened
// or sent, whichever call comes.
TEST_F(ConnectedLink, SendsNothingAndOpensNothingOnceCancelled)
{
    // Each call takes the link as a parameter and gives true if it got through, so one loop can
    // expect false from all three.
    const std::pair<const char*, std::function<bool(midi::Midi&)>> calls[] = {
        { "sendBytes", [](midi::Midi& l) { return l.sendBytes(arrayOf(svnQuery)); } },
        { "sendAndReceive", [](midi::Midi& l) {
             juce::Array<juce::uint8> reply;
             return l.sendAndReceive(arrayOf(svnQuery), reply, 20);
         } },
        { "findDevice", [](midi::Midi& l) { return l.findDevice(kelvo) == midi::Found::pedal; } },
    };
    link->cancel();

    for (const auto& [what, call] : calls)
    {
        fake->events.clear();
        EXPECT_FALSE(call(*link)) << what;
        // Closing the open pair is allowed after a cancel; an open, start or send is not.
        for (const auto& event : fake->events)
            EXPECT_TRUE(event.startsWith("close")) << what << ": " << event;
    }
    EXPECT_THAT(fake->sent, IsEmpty());
}

TEST_F(ConnectedLink, SendsNothingToAPairThatHasGoneAndClosesIt)
{
    // This one goes out while the pair is still listed and accounts for the single message counted
    // below.
    link->sendBytes({ 0x01 });
    fake->unplug("Kelvo boot");
    fake->events.clear();

    EXPECT_FALSE(link->sendBytes({ 0x02 }));
    juce::Array<juce::uint8> reply;
    // The second refusal must not close the pair again; the events below hold one close for each
    // port.
    EXPECT_FALSE(link->sendAndReceive({ 0x03 }, reply, 10));
    EXPECT_EQ(fake->sent.size(), 1u);
    EXPECT_THAT(fake->events, ElementsAre("close in 0", "close out 0"));
    EXPECT_FALSE(link->isConnected());
    // Noticing the loss while sending does not use up the change: the next question about the
    // listing still reports it.
    EXPECT_TRUE(link->listingChanged());
}

TEST_F(ConnectedLink, SendsNothingOnceClosed)
{
    link->close();
    juce::Array<juce::uint8> reply;

    EXPECT_FALSE(link->sendBytes(arrayOf(svnQuery)));
    EXPECT_FALSE(link->sendAndReceive(arrayOf(svnQuery), reply, 20));
    EXPECT_THAT(fake->sent, IsEmpty());
}

// Against the virtual pedal, whose answers come from a thread of its own.
virtualpedal::Config pedal(const juce::String& text)
{
    // A refused text fails the test here and falls back to the default pedal, so the caller always
    // has a Config to build from.
    juce::String error;
    const auto config = virtualpedal::Config::parse(text, error);
    EXPECT_TRUE(config.has_value()) << error;
    return config.value_or(virtualpedal::Config {});
}

TEST(MidiWithVirtualPedal, FindsThePedalAndReadsItsReplyWhenItComes)
{
    // old_svn=1550 makes the pedal's answer equal to svnReply. The pedal is declared before the
    // link, so it is still there when the link closes its ports.
    virtualpedal::VirtualPedal kelvoPedal(pedal("ports=Synth;ack_ms=50;old_svn=1550"));
    midi::Midi link(kelvoPedal.createPorts());

    // Before the pedal is found nothing can be sent.
    juce::Array<juce::uint8> reply;
    EXPECT_FALSE(link.sendBytes(arrayOf(svnQuery)));
    EXPECT_FALSE(link.sendAndReceive(arrayOf(svnQuery), reply, 200));

    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo boot");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(link.sendAndReceive(arrayOf(svnQuery), reply, 200));
    // The config sets ack_ms to 50 and no reply_ms, and the reply is expected to take that time as
    // well. The 5 ms less allow for rounding.
    EXPECT_GE(millisecondsSince(start), 45.0);
    EXPECT_EQ(bytesOf(reply), svnReply);

    std::vector<juce::String> kinds;
    // Waits for four events, since the last reply may reach the link before the pedal has written
    // it down.
    for (const auto& event : transcriptOf(kelvoPedal, 4))
        kinds.push_back(event.dir + " " + event.kind);
    EXPECT_THAT(kinds, ElementsAre("in probe", "out ack", "in svn-query", "out svn-reply"));
}

TEST(MidiWithVirtualPedal, AnAcknowledgementAfterTheWaitDoesNotCount)
{
    // Well after the probe wait (300 ms), so that a loaded machine, which may
    // start the wait late, still finds it after the wait.
    virtualpedal::VirtualPedal kelvoPedal(pedal("ack_ms=1500"));
    midi::Midi link(kelvoPedal.createPorts());

    EXPECT_EQ(link.findDevice(kelvo), midi::Found::nothing);

    // The late acknowledgement goes out to a closed port, and nothing comes of it.
    const auto transcript = transcriptOf(kelvoPedal, 2);
    // Must stop the test if it fails, because the next lines index both entries.
    ASSERT_EQ(transcript.size(), 2u);
    EXPECT_EQ(transcript[1].kind, "ack");
    // Times are in milliseconds; the distance between probe and acknowledgement shows that the
    // answer really came after the wait.
    EXPECT_GE(transcript[1].t - transcript[0].t, 1500.0);

    juce::Array<juce::uint8> reply;
    EXPECT_FALSE(link.sendAndReceive(arrayOf(svnQuery), reply, 20));
}

TEST(MidiWithVirtualPedal, DoesNotAnswerForAnotherModel)
{
    virtualpedal::VirtualPedal kelvoPedal(pedal(""));
    midi::Midi link(kelvoPedal.createPorts());

    EXPECT_EQ(link.findDevice(0x22), midi::Found::nothing);
    // One entry: the probe came in, and no answer went out. It can be read directly, as the search
    // has just waited out its probe.
    ASSERT_EQ(kelvoPedal.transcript().size(), 1u);
    EXPECT_EQ(kelvoPedal.transcript()[0].kind, "other");
}

} // namespace
