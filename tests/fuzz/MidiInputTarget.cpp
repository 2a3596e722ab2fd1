// What the pedal sends the link: any byte stream, cut into messages by JUCE's
// own splitter (the one its ports use), arrives while the link waits for the
// reply to a request. The link must keep exactly the first reply, whole: the
// data bytes of the first complete SysEx message with the header
// 00 20 1F 00 mm and a command other than the probe acknowledgement, and
// nothing of any message after it.

#include "Targets.h"

#include "midi/Midi.h"
#include "protocol/Protocol.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_basics/midi/juce_MidiDataConcatenator.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{

constexpr juce::uint8 modelId = 0x21;

// A reply that ends every stream, so that the link always stops waiting at
// once: the fuzzer never sleeps through a tick.
const juce::uint8 lastReply[] = { 0xF0, 0x00, 0x20, 0x1F, 0x00, modelId, 0x04, 0x7F, 0x7E, 0xF7 };

bool isProbe(const juce::MidiMessage& message)
{
    return message.isSysEx() && message.getSysExDataSize() == protocol::headerSize
           && message.getSysExData()[protocol::commandByte] == protocol::probeCommand;
}

// One port pair, in this process: it acknowledges the probe and answers any
// other message with the stream of the current input.
class LoopbackPorts final : public midi::Ports
{
public:
    const juce::uint8* stream = nullptr;
    int streamSize = 0;
    // The complete messages that the splitter delivered for the last request.
    std::vector<juce::MidiMessage> delivered;

    juce::Array<juce::MidiDeviceInfo> getInputs() const override { return pair(); }
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override { return pair(); }

    std::unique_ptr<Input> openInput(const juce::String&, juce::MidiInputCallback* callback) override
    {
        return std::make_unique<LoopbackInput>(*this, callback);
    }

    std::unique_ptr<Output> openOutput(const juce::String&) override { return std::make_unique<LoopbackOutput>(*this); }

    static juce::Array<juce::MidiDeviceInfo> pair() { return { juce::MidiDeviceInfo("Fuzz pedal", "fuzz") }; }

    // The splitter's callback: records what it delivers and passes it on.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message)
    {
        delivered.push_back(message);
        link->handleIncomingMidiMessage(source, message);
    }

    void handlePartialSysexMessage(juce::MidiInput* source, const juce::uint8* data, int size, double time)
    {
        link->handlePartialSysexMessage(source, data, size, time);
    }

private:
    struct LoopbackInput final : Input
    {
        LoopbackInput(LoopbackPorts& p, juce::MidiInputCallback* callback) : ports(p) { ports.link = callback; }
        ~LoopbackInput() override { ports.link = nullptr; }
        void start() override {}

        LoopbackPorts& ports;
    };

    struct LoopbackOutput final : Output
    {
        explicit LoopbackOutput(LoopbackPorts& p) : ports(p) {}
        void sendMessageNow(const juce::MidiMessage& message) override { ports.answer(message); }

        LoopbackPorts& ports;
    };

    void answer(const juce::MidiMessage& request)
    {
        if (link == nullptr)
            return;

        if (isProbe(request))
        {
            const juce::uint8 ack[] = { 0xF0, 0x00, 0x20, 0x1F, 0x00, modelId, protocol::probeAckCommand, 0xF7 };
            link->handleIncomingMidiMessage(nullptr, juce::MidiMessage(ack, sizeof(ack)));
            return;
        }

        delivered.clear();
        juce::MidiDataConcatenator splitter(2048);
        splitter.pushMidiData(stream, streamSize, 0.0, static_cast<juce::MidiInput*>(nullptr), *this);
        link->handleIncomingMidiMessage(nullptr, juce::MidiMessage(lastReply, sizeof(lastReply)));
    }

    juce::MidiInputCallback* link = nullptr;
};

// The link stays connected from one input to the next: finding the pedal
// costs the probe's whole wait, and every request starts a new reply anyway.
struct Connection
{
    LoopbackPorts* ports;
    midi::Midi link;

    explicit Connection(std::unique_ptr<LoopbackPorts> loopback) : ports(loopback.get()), link(std::move(loopback))
    {
        if (link.findDevice(modelId) != midi::Found::pedal)
            fuzzing::fail("the link did not find the loopback pedal");
    }
};

Connection& connection()
{
    static Connection connected(std::make_unique<LoopbackPorts>());
    return connected;
}

bool isReply(const juce::MidiMessage& message)
{
    if (! message.isSysEx() || message.getSysExDataSize() < protocol::headerSize)
        return false;
    const auto* data = message.getSysExData();
    const juce::uint8 header[] = { 0x00, 0x20, 0x1F, 0x00, modelId };
    return std::equal(std::begin(header), std::end(header), data)
           && data[protocol::commandByte] != protocol::probeAckCommand;
}

} // namespace

namespace fuzzing
{

void midiInput(const std::uint8_t* data, std::size_t size)
{
    auto& [ports, link] = connection();
    ports->stream = data;
    ports->streamSize = static_cast<int>(size);

    juce::Array<juce::uint8> reply;
    if (! link.sendAndReceive(protocol::header(modelId, protocol::svnQueryCommand), reply, 10))
        fail("no reply taken although the stream ended with one");

    // The stream's first reply, or else the one that ends every stream.
    juce::Array<juce::uint8> expected(lastReply + 1, static_cast<int>(sizeof(lastReply)) - 2);
    const auto first = std::find_if(ports->delivered.begin(), ports->delivered.end(), isReply);
    if (first != ports->delivered.end())
        expected = juce::Array<juce::uint8>(first->getSysExData(), first->getSysExDataSize());

    if (reply != expected)
        fail("the reply is not the data bytes of the first reply in the stream");
}

} // namespace fuzzing
