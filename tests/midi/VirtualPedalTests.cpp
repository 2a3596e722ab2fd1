/*
 * Drives a simulated pedal through its MIDI ports and checks the replies, the port listing and the
 * transcript of events. A test writes a configuration string, builds the pedal, gets ports from
 * it, opens a PedalLine or a midi::Midi link on them and sends raw messages. The pedal handles a
 * message before the send returns, but delayed replies, restarts and replugs come later, so these
 * are waited for. Helper functions build wire messages and reduce events to short strings. The
 * remaining tests cover the transcript's JSON form, and closing inputs or destroying the pedal
 * while answers are pending.
 */
#include "MidiTestSupport.h"
#include "protocol/Packing.h"
#include "virtual-pedal/CombinedPorts.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace
{

using namespace midi_testing;
using testing::ElementsAre;
using testing::IsEmpty;
using virtualpedal::Transcript;
using virtualpedal::VirtualPedal;

// Sits at offset 5 of the messages below, and is also what findDevice is given to look for.
constexpr juce::uint8 kelvo = 0x21;

// Full wire form, F0 to F7. The byte at offset 6 is the command; the firmware messages carry one
// more byte after it.
const Bytes probe { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x00, 0xF7 };
const Bytes svnQuery { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x03, 0xF7 };
const Bytes firmwareStart { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x51, 0x01, 0xF7 };
// Shares command 0x52 with the data messages: the byte after it is 0x01 here and 0x00 in
// firmwareData.
const Bytes firmwareEnd { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x52, 0x01, 0xF7 };

// A firmware data message as the image holds them: 599 bytes, 516 unpacked.
Bytes firmwareData(int index, int count)
{
    // Index and count go first, high byte first: index 1 of 3 gives 00 01 00 03.
    Bytes raw { static_cast<juce::uint8>(index >> 8), static_cast<juce::uint8>(index),
                static_cast<juce::uint8>(count >> 8), static_cast<juce::uint8>(count) };
    // The filler depends on the index, so messages differ in content too: the first filler byte is
    // 4 * 31 = 124 for index 0 and 125 for index 1.
    while (raw.size() < 516)
        raw.push_back(static_cast<juce::uint8>(raw.size() * 31 + index));

    Bytes wire { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, 0x52, 0x00 };
    // Packing leaves seven bits in each byte, as SysEx data needs, so 516 bytes grow to 590. With
    // the eight header bytes and the closing F7 that makes 599.
    const auto payload = protocol::packing::pack(raw.data(), static_cast<int>(raw.size()));
    wire.insert(wire.end(), payload.begin(), payload.end());
    wire.push_back(0xF7);
    return wire;
}

// A text that does not parse fails the test with the parser's message, but the test runs on with a
// default configuration instead of reading an empty optional.
virtualpedal::Config configOf(const juce::String& text)
{
    juce::String error;
    const auto config = virtualpedal::Config::parse(text, error);
    EXPECT_TRUE(config.has_value()) << error;
    return config.value_or(virtualpedal::Config {});
}

// A pair opened directly on the ports, by default the last listed, which is
// the pedal's: what the test sends reaches it, and what it sends is collected.
class PedalLine final : public juce::MidiInputCallback
{
public:
    // The last listed pair is the pedal's only while the pedal is listed. With it absent, this
    // opens the last of the other pairs.
    explicit PedalLine(midi::Ports& ports) : PedalLine(ports, ports.getInputs().getLast().identifier) {}

    PedalLine(midi::Ports& ports, const juce::String& pedalPort)
    {
        input = ports.openInput(pedalPort, this);
        output = ports.openOutput(pedalPort);
        // A port that does not open leaves the pointer null, so starting is skipped. Messages are
        // collected from the start call on.
        if (input != nullptr)
            input->start();
    }

    // Needs an output that opened: the pointer is used unchecked. A line may go on sending after
    // its pedal has restarted or gone.
    void send(const Bytes& bytes)
    {
        output->sendMessageNow(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
    }

    // Returns a copy made under the lock, so a test can examine it while further messages are
    // being delivered.
    std::vector<Bytes> received() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return messages;
    }

    // Counts everything since the line was opened, not since the last call. The lock is taken
    // afresh for each look, so deliveries can get in between. Tests assert the result before they
    // index into received().
    bool waitForReceived(size_t count)
    {
        return waitUntil([&] { return received().size() >= count; });
    }

    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        // Delivery can come from another thread than the test's, so it takes the same lock as
        // received().
        const std::lock_guard<std::mutex> guard(lock);
        messages.push_back(bytesOf(message));
    }

private:
    mutable std::mutex lock;
    std::vector<Bytes> messages;
    // Declared last, so that the input is closed before what its callback writes goes.
    std::unique_ptr<midi::Ports::Input> input;
    std::unique_ptr<midi::Ports::Output> output;
};

// The first four bytes that the packed bytes unpack to, least significant first; -1 when fewer.
std::int32_t numberFrom(const juce::uint8* packed, int size)
{
    const auto number = protocol::packing::unpack(packed, size);
    if (number.size() < 4)
        return -1;
    // The bytes are widened to unsigned before the shifts, because a byte of 0x80 or more shifted
    // by 24 would overflow an int. FE FF FF FF becomes -2 this way. A packed -1 would look the
    // same as too few bytes, so tests use other numbers.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number[0]) | (std::uint32_t(number[1]) << 8)
                                     | (std::uint32_t(number[2]) << 16) | (std::uint32_t(number[3]) << 24));
}

// The number in a reply on the wire, F0 to F7.
std::int32_t svnOf(const Bytes& reply)
{
    // Skips F0, the five bytes up to the model and the command, and leaves out the closing F7: of
    // a 13-byte reply, the five packed bytes remain. The reply must be at least eight bytes long.
    return numberFrom(reply.data() + 7, static_cast<int>(reply.size()) - 8);
}

// A message shaped like an SVN reply, on the wire: the header with this command and the number packed.
Bytes replyShaped(juce::uint8 command, std::int32_t number)
{
    // Shifting the unsigned form gives the bytes of a negative number as well. 1501 is 0x05DD and
    // goes in as DD 05 00 00, which packs to five bytes.
    const auto n = static_cast<std::uint32_t>(number);
    const juce::uint8 raw[] = { static_cast<juce::uint8>(n), static_cast<juce::uint8>(n >> 8),
                                static_cast<juce::uint8>(n >> 16), static_cast<juce::uint8>(n >> 24) };
    const auto payload = protocol::packing::pack(raw, 4);

    Bytes wire { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo, command };
    wire.insert(wire.end(), payload.begin(), payload.end());
    wire.push_back(0xF7);
    return wire;
}

// Joins direction and kind, as in "in probe" or "state gone", so that a whole course of events can
// be compared in one assertion. Times, lengths and verdicts are dropped.
std::vector<juce::String> kindsOf(const std::vector<Transcript::Event>& events)
{
    std::vector<juce::String> kinds;
    for (const auto& event : events)
        kinds.push_back(event.dir + " " + event.kind);
    return kinds;
}

// One entry for each data message that reached the pedal, in order. Those sent after it had gone
// are recorded as "lost" and do not count. A data event without a verdict reads as rejected.
std::vector<bool> dataVerdicts(const std::vector<Transcript::Event>& events)
{
    std::vector<bool> verdicts;
    for (const auto& event : events)
        if (event.dir == "in" && event.kind == "data")
            verdicts.push_back(event.ok.value_or(false));
    return verdicts;
}

// Takes the first flash in the transcript. An empty result equals neither true nor false, so
// comparing it with a bool also fails when no flash was recorded.
std::optional<bool> flashedVerdict(const std::vector<Transcript::Event>& events)
{
    for (const auto& event : events)
        if (event.kind == "flashed")
            return event.ok;
    return std::nullopt;
}

// Takes the message by value, so the caller's original stays intact. The offset must lie within
// the message.
Bytes withByte(Bytes message, size_t at, juce::uint8 value)
{
    message[at] = value;
    return message;
}

// Removes the byte just before F7, so the message keeps its framing but is 598 bytes long instead
// of 599.
Bytes withoutLastPayloadByte(Bytes message)
{
    message.erase(message.end() - 2);
    return message;
}

// One stream of messages with the verdicts expected for it. dataOk has an entry for each data
// message only, so start and end messages add none.
struct StreamCase
{
    const char* what;
    int minGapMs;
    int gapMs;  // after each message sent
    std::vector<Bytes> messages;
    std::vector<bool> dataOk;
    bool flashed;
};

// The verdict on the whole is read in two ways: from the transcript, and from the number that the
// pedal reports after its restart.
TEST(VirtualPedal, JudgesTheFirmwareStreamAndReportsTheOutcomeAfterItsRestart)
{
    const auto d0 = firmwareData(0, 3), d1 = firmwareData(1, 3), d2 = firmwareData(2, 3);

    // One bad message spoils the flash but not the messages behind it: with d1 damaged, d2 is
    // still accepted. When d2 and d1 are swapped, both are rejected. A second start message makes
    // d0 acceptable again. In the "too fast" case d0 passes even though 1000 ms are demanded, so
    // the gap is judged between data messages, not from the start message.
    const StreamCase cases[] = {
        { "complete and intact", 0, 0, { firmwareStart, d0, d1, d2, firmwareEnd }, { true, true, true }, true },
        { "paced as the pedal needs", 20, 30, { firmwareStart, d0, d1, d2, firmwareEnd }, { true, true, true }, true },
        { "begun again", 0, 0, { firmwareStart, d0, firmwareStart, d0, d1, d2, firmwareEnd },
          { true, true, true, true }, true },
        { "too fast", 1000, 0, { firmwareStart, d0, d1, d2, firmwareEnd }, { true, false, false }, false },
        { "no start message", 0, 0, { d0, d1, d2, firmwareEnd }, { false, false, false }, false },
        { "incomplete", 0, 0, { firmwareStart, d0, d1, firmwareEnd }, { true, true }, false },
        { "out of order", 0, 0, { firmwareStart, d0, d2, d1, firmwareEnd }, { true, false, false }, false },
        { "a message too short", 0, 0, { firmwareStart, d0, withoutLastPayloadByte(d1), d2, firmwareEnd },
          { true, false, true }, false },
        { "a byte not seven-bit", 0, 0, { firmwareStart, d0, withByte(d1, 100, 0x80), d2, firmwareEnd },
          { true, false, true }, false },
        { "count changes", 0, 0, { firmwareStart, d0, firmwareData(1, 4), d2, firmwareEnd },
          { true, false, true }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VirtualPedal pedal(configOf("restart_ms=10;min_gap_ms=" + juce::String(c.minGapMs)));
        auto ports = pedal.createPorts();
        {
            PedalLine line(*ports);
            for (const auto& message : c.messages)
            {
                line.send(message);
                juce::Thread::sleep(c.gapMs);
            }
        }

        // The pedal leaves the listing while the end message is being sent, so one listed pair
        // here means that it has come back. It restarts after a failed flash as well.
        ASSERT_TRUE(waitUntil([&] { return namesOf(ports->getInputs()).size() == 1; }));
        // A new line is needed, because one opened before the restart no longer reaches the pedal.
        PedalLine afterRestart(*ports);
        afterRestart.send(svnQuery);
        ASSERT_TRUE(afterRestart.waitForReceived(1));

        const auto transcript = pedal.transcript();
        EXPECT_EQ(dataVerdicts(transcript), c.dataOk);
        EXPECT_EQ(flashedVerdict(transcript), c.flashed);
        // No numbers are configured, so these are the defaults: 1550 once flashed, and the old
        // 1500 when the stream was refused.
        EXPECT_EQ(svnOf(afterRestart.received()[0]), c.flashed ? 1550 : 1500);
    }
}

TEST(VirtualPedal, ListsItsPortsAfterTheOthersAndComesBackUnderItsNewName)
{
    VirtualPedal pedal(configOf("ports=Synth;restart_ms=100;back_name=Kelvo"));
    auto ports = pedal.createPorts();
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth", "Kelvo boot" }));
    EXPECT_EQ(namesOf(ports->getOutputs()), (juce::StringArray { "Synth", "Kelvo boot" }));

    const auto firstConnection = ports->getOutputs()[1].identifier;
    PedalLine before(*ports);
    // An end message alone is enough to bring about the restart, with no start or data before it.
    before.send(firmwareEnd);
    // Checked without waiting: the pedal must be off the list by the time the send returns.
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth" }));
    EXPECT_EQ(ports->openOutput(firstConnection), nullptr);

    ASSERT_TRUE(waitUntil([&] { return namesOf(ports->getOutputs()).size() == 2; }));
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth", "Kelvo" }));
    // Listed in the same place, it is another port: what was listed before opens nothing.
    EXPECT_EQ(ports->openOutput(firstConnection), nullptr);
    EXPECT_EQ(ports->openInput(firstConnection, nullptr), nullptr);
    EXPECT_NE(ports->getOutputs()[1].identifier, firstConnection);

    // It came back as a new device: ports opened before the restart reach it no more.
    before.send(probe);
    PedalLine after(*ports);
    after.send(probe);
    ASSERT_TRUE(after.waitForReceived(1));
    EXPECT_THAT(before.received(), IsEmpty());

    // Asks for seven events, since the ack is written down only after it has been delivered and
    // could otherwise still be absent.
    const auto transcript = transcriptOf(pedal, 7);
    EXPECT_THAT(kindsOf(transcript), ElementsAre("in end", "state flashed", "state gone", "state back",
                                                 "lost probe", "in probe", "out ack"));
    // Events 2 and 3 are "state gone" and "state back", so this is the configured restart time.
    // Events 5 and 6 are the second probe and its ack, which by default comes at least 5 ms later.
    EXPECT_GE(transcript[3].t - transcript[2].t, 100.0);
    EXPECT_GE(transcript[6].t - transcript[5].t, 5.0);
}

TEST(VirtualPedal, ItsThroughPairComesFirstAndEchoesWhatItIsSent)
{
    VirtualPedal pedal(configOf("through=Midi Through Port-0;ports=Synth"));
    auto ports = pedal.createPorts();
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Midi Through Port-0", "Synth", "Kelvo boot" }));

    PedalLine through(*ports, ports->getInputs()[0].identifier);
    through.send(probe);
    through.send(firmwareEnd);
    // The echo is there when the send returns, so nothing is waited for. Had the end message
    // reached the pedal, it would have restarted and the link below could fail to find it.
    EXPECT_THAT(through.received(), ElementsAre(probe, firmwareEnd));

    // The link hears its probe come back from the through pair, and goes on to the pedal.
    midi::Midi link(pedal.createPorts());
    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, "Kelvo boot");
    // Shows a single probe: what went through the through pair leaves no trace in the pedal's
    // transcript.
    EXPECT_THAT(kindsOf(pedal.transcript()), ElementsAre("in probe", "out ack"));
}

TEST(VirtualPedal, StaysAwayWhenToldTo)
{
    VirtualPedal absent(configOf("ports=Synth,Drums;present=0"));
    auto ports = absent.createPorts();
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth", "Drums" }));
    // The identifier the pedal has when it is plugged in.
    EXPECT_EQ(ports->openInput("pedal-0", nullptr), nullptr);

    // The other pairs take messages and never answer.
    PedalLine synth(*ports);
    synth.send(probe);

    VirtualPedal neverBack(configOf("restart_ms=0;back=0"));
    auto pedalPorts = neverBack.createPorts();
    // The line is a temporary, closed again at the end of this statement.
    PedalLine(*pedalPorts).send(firmwareEnd);
    // With a restart time of 0 the pedal would be back well within this wait, if it came back at
    // all.
    juce::Thread::sleep(100);

    EXPECT_TRUE(namesOf(pedalPorts->getInputs()).isEmpty());
    EXPECT_THAT(kindsOf(neverBack.transcript()), ElementsAre("in end", "state flashed", "state gone"));
    EXPECT_THAT(synth.received(), IsEmpty());
    EXPECT_THAT(absent.transcript(), IsEmpty());
}

TEST(VirtualPedal, UnpluggedMidTransferItVanishesForGood)
{
    // unplug_after counts data messages: the pedal goes after the second one, and the start
    // message is not counted. The minimum gap is 0 because the loop sends without pauses.
    VirtualPedal pedal(configOf("ports=Synth;unplug_after=2;min_gap_ms=0;restart_ms=0"));
    auto ports = pedal.createPorts();
    PedalLine line(*ports);
    for (const auto& message : { firmwareStart, firmwareData(0, 3), firmwareData(1, 3), firmwareData(2, 3),
                                 firmwareEnd, probe })
        line.send(message);
    // Time enough for a restart, had there been one.
    juce::Thread::sleep(100);

    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth" }));
    // What was sent after the unplug never reached it, and shows so.
    EXPECT_THAT(kindsOf(pedal.transcript()), ElementsAre("in start", "in data", "in data", "state gone", "lost data",
                                                         "lost end", "lost probe"));
    EXPECT_THAT(dataVerdicts(pedal.transcript()), ElementsAre(true, true));
    EXPECT_THAT(line.received(), IsEmpty());
}

TEST(VirtualPedal, PluggedInAgainAfterAnUnplugItIsANewDeviceInBootModeThatTakesAWholeUpdate)
{
    // Atomic because the callback may run on another thread than the test's, and declared before
    // the pedal so that it outlives the callback that refers to it.
    std::atomic<int> changes { 0 };
    VirtualPedal pedal(configOf("unplug_after=2;replug_ms=100;back_name=Kelvo;min_gap_ms=0;restart_ms=10"));
    pedal.onPortsChanged([&changes] { ++changes; });
    auto ports = pedal.createPorts();
    const auto firstConnection = ports->getInputs()[0].identifier;
    PedalLine before(*ports);
    for (const auto& message : { firmwareStart, firmwareData(0, 3), firmwareData(1, 3) })
        before.send(message);
    // The second data message causes the unplug within its own send, so both the listing and the
    // callback's count have already changed.
    EXPECT_TRUE(namesOf(ports->getInputs()).isEmpty());
    EXPECT_EQ(changes, 1);

    // Back under the name it had before the unplug, not the one after a flash.
    ASSERT_TRUE(waitUntil([&] { return namesOf(ports->getInputs()).size() == 1; }));
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Kelvo boot" }));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ports->openOutput(firstConnection), nullptr);

    {
        // The unplug after two data messages happens once: this update sends three and goes
        // through.
        PedalLine again(*ports);
        for (const auto& message : { firmwareStart, firmwareData(0, 3), firmwareData(1, 3), firmwareData(2, 3),
                                     firmwareEnd })
            again.send(message);
    }
    ASSERT_TRUE(waitUntil([&] { return namesOf(ports->getInputs()) == juce::StringArray { "Kelvo" }; }));
    // Gone and back count separately: two changes for the unplug and replug, two more for the
    // restart after the flash.
    EXPECT_EQ(changes, 4);

    const auto transcript = pedal.transcript();
    EXPECT_THAT(kindsOf(transcript), ElementsAre("in start", "in data", "in data", "state gone", "state back",
                                                 "in start", "in data", "in data", "in data", "in end",
                                                 "state flashed", "state gone", "state back"));
    // Events 3 and 4 are the unplug and the replug, not the later restart, which was set to only
    // 10 ms.
    EXPECT_GE(transcript[4].t - transcript[3].t, 100.0);
    EXPECT_EQ(flashedVerdict(transcript), true);
}

TEST(VirtualPedal, PluggedInLaterAndUnpluggedWhileIdleItsPortsSayWhenTheyMayHaveChanged)
{
    VirtualPedal pedal(configOf("ports=Synth;plug_ms=100;unplug_ms=1000;replug_ms=200"));
    auto ports = pedal.createPorts();
    // The first call has no listing before it to compare with.
    EXPECT_TRUE(ports->mayHaveChanged());
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth" }));
    // A true answer is given once for a change. The calls below rely on this: each wait ends on a
    // new change, not on one already reported.
    EXPECT_FALSE(ports->mayHaveChanged());

    // The pedal is plugged in at 100 ms and unplugged at 1000 ms, which leaves time to probe it in
    // between.
    ASSERT_TRUE(waitUntil([&] { return ports->mayHaveChanged(); }));
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth", "Kelvo boot" }));
    {
        PedalLine line(*ports);
        line.send(probe);
        ASSERT_TRUE(line.waitForReceived(1));
    }
    // Answering changes nothing in the listing.
    EXPECT_FALSE(ports->mayHaveChanged());

    // Unplugged while idle, then plugged in again, in boot mode.
    ASSERT_TRUE(waitUntil([&] { return ports->mayHaveChanged(); }));
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth" }));
    ASSERT_TRUE(waitUntil([&] { return ports->mayHaveChanged(); }));
    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth", "Kelvo boot" }));

    const auto transcript = pedal.transcript();
    ASSERT_THAT(kindsOf(transcript),
                ElementsAre("state plugged", "in probe", "out ack", "state gone", "state back"));
    EXPECT_GE(transcript[0].t, 100.0);
    EXPECT_GE(transcript[3].t, 1000.0);
    EXPECT_GE(transcript[4].t - transcript[3].t, 200.0);
}

TEST(VirtualPedal, UnpluggedWhileItRestartsItDoesNotComeBack)
{
    // The end message takes the pedal away at once, and the unplug at 100 ms falls within its 300
    // ms restart. It cancels the return and adds no second "state gone".
    VirtualPedal pedal(configOf("restart_ms=300;unplug_ms=100"));
    auto ports = pedal.createPorts();
    PedalLine(*ports).send(firmwareEnd);
    // Well past the restart that it would have ended.
    juce::Thread::sleep(600);

    EXPECT_TRUE(namesOf(ports->getInputs()).isEmpty());
    EXPECT_THAT(kindsOf(pedal.transcript()), ElementsAre("in end", "state flashed", "state gone"));
}

TEST(VirtualPedal, HeldByAnotherProgramItsPairIsListedButOpensOnlyOnceLetGo)
{
    VirtualPedal pedal(configOf("busy=1;busy_ms=300"));
    auto ports = pedal.createPorts();
    // Uses up the first answer, which is true whatever happens. Without this the wait below could
    // end before the pair is let go.
    ports->mayHaveChanged();
    const auto pair = ports->getInputs();
    ASSERT_EQ(namesOf(pair), (juce::StringArray { "Kelvo boot" }));
    EXPECT_EQ(ports->openInput(pair[0].identifier, nullptr), nullptr);
    EXPECT_EQ(ports->openOutput(pair[0].identifier), nullptr);

    // Let go, it is announced as a change, though the listing is the same.
    ASSERT_TRUE(waitUntil([&] { return ports->mayHaveChanged(); }));
    // Being let go is not a new connection, so the identifier listed while the pair was held still
    // matches.
    EXPECT_EQ(ports->getInputs()[0].identifier, pair[0].identifier);
    PedalLine line(*ports);
    line.send(probe);
    ASSERT_TRUE(line.waitForReceived(1));

    const auto transcript = transcriptOf(pedal, 3);
    ASSERT_THAT(kindsOf(transcript), ElementsAre("state free", "in probe", "out ack"));
    EXPECT_GE(transcript[0].t, 300.0);
}

TEST(VirtualPedal, TwoPedalsListedAsOneEachAnswersWithItsOwnNumber)
{
    // The second in normal mode, listed first with its other pair, as the
    // updater's own two-pedal build lists them.
    VirtualPedal first(configOf("restart_ms=0"));
    // old_svn=1550 gives this pedal another number than the first one's default of 1500, so a
    // reply that came from the wrong pedal would show.
    VirtualPedal second(configOf("ports=Synth;name=Kelvo;old_svn=1550"));
    std::vector<std::unique_ptr<midi::Ports>> sources;
    // The order of the sources is the order of the listing, and the combined ports take ownership
    // of both.
    sources.push_back(second.createPorts());
    sources.push_back(first.createPorts());
    virtualpedal::CombinedPorts ports(std::move(sources));

    EXPECT_EQ(namesOf(ports.getInputs()), (juce::StringArray { "Synth", "Kelvo", "Kelvo boot" }));
    EXPECT_EQ(namesOf(ports.getOutputs()), (juce::StringArray { "Synth", "Kelvo", "Kelvo boot" }));
    juce::StringArray identifiers;
    // Duplicates are not added, so a size of 3 means that the three identifiers all differ.
    for (const auto& port : ports.getInputs())
        identifiers.addIfNotAlreadyThere(port.identifier);
    EXPECT_EQ(identifiers.size(), 3);
    // Alone, each pedal's own identifiers are alike; combined, none reaches a port.
    EXPECT_EQ(first.createPorts()->getInputs()[0].identifier, second.createPorts()->getInputs()[1].identifier);
    // A bare identifier, and three with a prefix that stands for neither of the two sources. None
    // may fall through to a pedal.
    for (const auto* alone : { "pedal-0", "2/pedal-0", "/pedal-0", "x/pedal-0" })
        EXPECT_EQ(ports.openOutput(alone), nullptr) << alone;

    PedalLine normal(ports, portNamed(ports.getInputs(), "Kelvo")->identifier);
    PedalLine boot(ports, portNamed(ports.getInputs(), "Kelvo boot")->identifier);
    normal.send(svnQuery);
    boot.send(svnQuery);
    ASSERT_TRUE(normal.waitForReceived(1));
    ASSERT_TRUE(boot.waitForReceived(1));
    EXPECT_EQ(svnOf(normal.received()[0]), 1550);
    EXPECT_EQ(svnOf(boot.received()[0]), 1500);
    EXPECT_THAT(kindsOf(transcriptOf(second, 2)), ElementsAre("in svn-query", "out svn-reply"));
    EXPECT_THAT(kindsOf(transcriptOf(first, 2)), ElementsAre("in svn-query", "out svn-reply"));

    // Either pedal's change shows in the one answer.
    EXPECT_TRUE(ports.mayHaveChanged());
    EXPECT_FALSE(ports.mayHaveChanged());
    boot.send(firmwareEnd);
    ASSERT_TRUE(waitUntil([&] { return ports.mayHaveChanged(); }));
}

TEST(VirtualPedal, SendsItsNoiseAfterEachDataMessageAndAroundItsSvnReply)
{
    VirtualPedal pedal(configOf("noise=model,maker,notes,controllers,ack,status;query_noise=notes,ack;ack_ms=20"));
    auto ports = pedal.createPorts();
    PedalLine line(*ports);
    line.send(firmwareStart);
    line.send(firmwareData(0, 2));
    // All six noise messages are awaited before the query goes out, so that they cannot mix with
    // the noise around the reply.
    ASSERT_TRUE(line.waitForReceived(6));
    line.send(svnQuery);
    // The total since the line was opened: 6 after the data message, 2 before the reply, the reply
    // itself and 6 after it.
    ASSERT_TRUE(line.waitForReceived(15));

    // Each SysEx kind is one byte away from a reply, and carries a number one above the pedal's.
    const auto decoy = replyShaped(0x04, 1501);
    const Bytes model = withByte(decoy, 5, 0x22), maker = withByte(decoy, 1, 0x7D), notes { 0x90, 0x3C, 0x40 },
                controllers { 0xB0, 0x07, 0x64 }, ack = replyShaped(0x01, 1501), status = replyShaped(0x02, 1501);
    const auto received = line.received();
    EXPECT_THAT(received, ElementsAre(model, maker, notes, controllers, ack, status, notes, ack,
                                      replyShaped(0x04, 1500), model, maker, notes, controllers, ack, status));

    const auto noise = [](const char* kind) { return juce::String("out noise-") + kind; };
    const std::vector<juce::String> everyKind { noise("model"), noise("maker"), noise("notes"),
                                                noise("controllers"), noise("ack"), noise("status") };
    std::vector<juce::String> expected { "in start", "in data" };
    expected.insert(expected.end(), everyKind.begin(), everyKind.end());
    expected.insert(expected.end(), { "in svn-query", noise("notes"), noise("ack"), "out svn-reply" });
    expected.insert(expected.end(), everyKind.begin(), everyKind.end());
    // Eighteen events: start and data, six kinds of noise, the query with its two kinds of noise
    // and the reply, then the six kinds again.
    EXPECT_EQ(kindsOf(transcriptOf(pedal, expected.size())), expected);
}

struct NoisyQueryCase
{
    const char* config;
    int transferNoise;  // messages that a data message brings
    juce::uint8 command;  // of the reply read
    std::int32_t svn;
};

TEST(VirtualPedal, TheLinkReadsItsNumberThroughNoiseUnlessItsOwnHeaderComesFirst)
{
    // The first case leaves status out of query_noise, since that kind ahead of the answer would
    // be read as the reply. The second case has only that kind, so the link reads command 0x02 and
    // the number 1501.
    const NoisyQueryCase cases[] = {
        // Ignored, or collected while no query waits and discarded when one begins,
        // or appended behind the reply, where it does not change the number.
        { "noise=model,maker,notes,controllers,ack,status;query_noise=model,maker,notes,controllers,ack", 6, 0x04,
          1500 },
        // The pedal's header with a command other than the acknowledgement's is a
        // reply, whatever the command: one that precedes the pedal's answer is read instead.
        { "query_noise=status", 0, 0x02, 1501 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config);
        // The answer comes well after the noise around the query.
        VirtualPedal pedal(configOf(juce::String(c.config) + ";ack_ms=50"));
        midi::Midi link(pedal.createPorts());
        ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);

        // The data message draws its noise although no start message came before it. Waiting for
        // that noise makes sure that it was sent before the query begins.
        link.sendBytes(arrayOf(firmwareData(0, 1)));
        ASSERT_TRUE(waitUntil([&] {
            const auto kinds = kindsOf(pedal.transcript());
            return std::count_if(kinds.begin(), kinds.end(), [](const juce::String& kind) {
                       return kind.startsWith("out noise-");
                   }) == c.transferNoise;
        }));

        juce::Array<juce::uint8> reply;
        ASSERT_TRUE(link.sendAndReceive(arrayOf(svnQuery), reply, 200));
        // The link's reply comes without F0 and F7, so the command is at offset 5 and the number
        // at 6, one less than on the wire. Six header bytes and five packed ones make 11; noise
        // appended behind can make it longer.
        ASSERT_GE(reply.size(), 11);
        EXPECT_EQ(reply[5], c.command);
        EXPECT_EQ(numberFrom(reply.getRawDataPointer() + 6, reply.size() - 6), c.svn);
    }
}

struct ReplyCase
{
    const char* config;
    size_t packedBytes;  // 0: no reply
    std::int32_t svn;
};

TEST(VirtualPedal, AnswersTheSvnQueryAsConfigured)
{
    // Five packed bytes unpack to four, enough for a number. Four hold only 28 bits, so three
    // whole bytes, and numberFrom gives -1. The -2 checks a negative number without being mistaken
    // for that.
    const ReplyCase cases[] = {
        { "", 5, 1500 },
        { "old_svn=-2", 5, -2 },
        { "reply=short", 4, -1 },
        { "reply=none", 0, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.config);
        VirtualPedal pedal(configOf(c.config));
        auto ports = pedal.createPorts();
        PedalLine line(*ports);
        line.send(svnQuery);

        if (c.packedBytes == 0)
        {
            juce::Thread::sleep(100);
            EXPECT_THAT(line.received(), IsEmpty());
            EXPECT_THAT(kindsOf(pedal.transcript()), ElementsAre("in svn-query"));
            continue;
        }

        ASSERT_TRUE(line.waitForReceived(1));
        const auto reply = line.received()[0];
        // Seven bytes up to the command and the closing F7 surround the payload: 13 bytes for a
        // full reply, 12 for the short one.
        ASSERT_EQ(reply.size(), 8 + c.packedBytes);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes { 0xF0, 0x00, 0x20, 0x1F, 0x00, kelvo }));
        // 0x01 is the acknowledgement's command, and the link does not take a message with it for
        // a reply.
        EXPECT_NE(reply[6], 0x01);
        EXPECT_EQ(reply.back(), 0xF7);
        EXPECT_EQ(svnOf(reply), c.svn);
        EXPECT_THAT(kindsOf(transcriptOf(pedal, 2)), ElementsAre("in svn-query", "out svn-reply"));
    }
}

TEST(VirtualPedalTranscript, WritesEachEventAsAJsonLine)
{
    Transcript::Event data;
    data.t = 12.3456;
    data.dir = "in";
    data.kind = "data";
    // A zero index must still be written: a field is left out when it has not been set, as in the
    // second event below, not when it is zero.
    data.index = 0;
    data.count = 489;
    data.len = 599;
    data.ok = true;
    const juce::String line = R"({"t":12.346,"dir":"in","kind":"data","index":0,"count":489,"len":599,"ok":true})";
    EXPECT_EQ(data.toJson(), line);

    const auto back = Transcript::Event::fromJson(line);
    ASSERT_TRUE(back.has_value());
    // Compared as text, because the time is rounded to three decimals: 12.3456 is written as
    // 12.346 and does not read back as the same number.
    EXPECT_EQ(back->toJson(), line);
    EXPECT_FALSE(Transcript::Event::fromJson("not json").has_value());

    Transcript::Event gone;
    gone.t = 5.0;
    gone.dir = "state";
    gone.kind = "gone";
    EXPECT_EQ(gone.toJson(), R"({"t":5.000,"dir":"state","kind":"gone"})");
}

TEST(VirtualPedalTranscript, TheLogFileHoldsWhatThePedalRecorded)
{
    // Declared outside the block below, so that the temporary file is still there when it is read
    // after the pedal has gone.
    const juce::TemporaryFile log(".jsonl");
    std::vector<Transcript::Event> recorded;
    {
        VirtualPedal pedal(configOf("restart_ms=0;log=" + log.getFile().getFullPathName()));
        auto ports = pedal.createPorts();
        PedalLine line(*ports);
        line.send(probe);
        ASSERT_TRUE(line.waitForReceived(1));
        // The ack is written down once delivered: what is sent before then would come first.
        ASSERT_EQ(transcriptOf(pedal, 2).size(), 2u);
        for (const auto& message : { firmwareStart, firmwareData(0, 1), firmwareEnd })
            line.send(message);
        // The last of the eight events is the return from the restart, so the copy is taken once
        // the whole course has been recorded.
        recorded = transcriptOf(pedal, 8);
        ASSERT_EQ(recorded.size(), 8u);
    }

    const auto fromFile = Transcript::read(log.getFile());
    ASSERT_EQ(fromFile.size(), recorded.size());
    // Both sides are compared in their written form, since the times in memory have more decimals
    // than those in the file.
    for (size_t i = 0; i < recorded.size(); ++i)
        EXPECT_EQ(fromFile[i].toJson(), recorded[i].toJson());

    EXPECT_THAT(kindsOf(fromFile), ElementsAre("in probe", "out ack", "in start", "in data", "in end",
                                               "state flashed", "state gone", "state back"));
    const auto& data = fromFile[3];
    EXPECT_EQ(data.index, 0);
    EXPECT_EQ(data.count, 1);
    EXPECT_EQ(data.len, 599);
    EXPECT_EQ(data.ok, true);
    EXPECT_EQ(fromFile[0].len, 8);
    for (size_t i = 1; i < fromFile.size(); ++i)
        EXPECT_GE(fromFile[i].t, fromFile[i - 1].t);
}

// Fails the test if it is called once its input has been closed.
struct ClosedInputWatch final : juce::MidiInputCallback
{
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override
    {
        if (closed)
            ADD_FAILURE() << "a message was delivered to a closed input";
        ++delivered;
    }

    std::atomic<bool> closed { false };
    std::atomic<int> delivered { 0 };
};

TEST(VirtualPedalLifetime, NothingReachesAnInputOnceItIsClosed)
{
    VirtualPedal pedal(configOf("ack_ms=0"));
    auto ports = pedal.createPorts();
    const auto pedalPort = ports->getOutputs()[0].identifier;
    auto output = ports->openOutput(pedalPort);

    // Keeps every watch until the end of the test, so that a late delivery finds a live object and
    // is reported instead of writing to freed memory.
    std::vector<std::unique_ptr<ClosedInputWatch>> watches;
    int delivered = 0;
    for (int round = 0; round < 300; ++round)
    {
        auto& watch = *watches.emplace_back(std::make_unique<ClosedInputWatch>());
        auto input = ports->openInput(pedalPort, &watch);
        input->start();
        output->sendMessageNow(juce::MidiMessage(probe.data(), static_cast<int>(probe.size())));
        // One round in three gives the acknowledgement time to arrive. The others close the input
        // at once, while it may still be on its way.
        if (round % 3 == 0)
            juce::Thread::sleep(1);
        input.reset();
        // Set only after the closing has returned: a delivery during the closing is allowed, one
        // after it is not.
        watch.closed = true;
        delivered += watch.delivered;
    }
    // Some acknowledgements were delivered, so the closing raced with delivery.
    EXPECT_GT(delivered, 0);
}

TEST(VirtualPedalLifetime, PortsOutliveThePedalAndTheLinkCanOwnIt)
{
    auto pedal = std::make_unique<VirtualPedal>(configOf("ports=Synth;ack_ms=200;restart_ms=60000"));
    auto ports = pedal->createPorts();
    PedalLine line(*ports);
    line.send(probe);

    // Gone with an answer pending: quickly, and for good.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The ack is still up to 200 ms away here. Destroying the pedal must drop it, and the wait of
    // 300 ms below is long enough to notice if it came after all.
    pedal.reset();
    EXPECT_LT(millisecondsSince(start), 500.0);

    EXPECT_EQ(namesOf(ports->getInputs()), (juce::StringArray { "Synth" }));
    // The line's output is still open, so sending must do no harm, though the pedal behind it no
    // longer exists.
    line.send(probe);
    juce::Thread::sleep(300);
    EXPECT_THAT(line.received(), IsEmpty());

    // The test keeps no pedal of its own here: the link alone must keep it alive while it is being
    // found and named.
    auto link = VirtualPedal::createLink(configOf("ack_ms=0"));
    ASSERT_EQ(link->findDevice(kelvo), midi::Found::pedal);
    juce::String name;
    link->getDeviceName(name);
    EXPECT_EQ(name, "Kelvo boot");
}

} // namespace
