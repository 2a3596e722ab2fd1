// The pieces of flashmere-alsa-pedal that need no sound card: run on the host.

#include "MessageAssembler.h"
#include "PortBridge.h"

#include "midi/Ports.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace
{

using Bytes = std::vector<juce::uint8>;
using testing::ElementsAre;

Bytes bytesOf(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

struct StreamCase
{
    const char* what;
    Bytes stream;
    std::vector<Bytes> messages;
};

TEST(MessageAssembler, MakesWholeMessagesOfAByteStreamHoweverItIsCut)
{
    const StreamCase cases[] = {
        { "SysEx", { 0xF0, 0x00, 0x21, 0xF7 }, { { 0xF0, 0x00, 0x21, 0xF7 } } },
        { "a clock inside a SysEx comes out first", { 0xF0, 0x01, 0xF8, 0x02, 0xF7 },
          { { 0xF8 }, { 0xF0, 0x01, 0x02, 0xF7 } } },
        { "running status", { 0x90, 0x3C, 0x40, 0x3E, 0x41 }, { { 0x90, 0x3C, 0x40 }, { 0x90, 0x3E, 0x41 } } },
        { "a SysEx cut off by a status is lost", { 0xF0, 0x01, 0xB0, 0x07, 0x64 }, { { 0xB0, 0x07, 0x64 } } },
        { "SysEx ends running status", { 0x90, 0x3C, 0x40, 0xF0, 0xF7, 0x3E, 0x41 },
          { { 0x90, 0x3C, 0x40 }, { 0xF0, 0xF7 } } },
        { "data bytes with no status are dropped", { 0x3C, 0x40, 0xC0, 0x05 }, { { 0xC0, 0x05 } } },
    };

    for (const auto& c : cases)
    {
        // Whole, and one byte at a time: where the reads cut the stream must not matter.
        for (const size_t piece : { c.stream.size(), size_t { 1 } })
        {
            SCOPED_TRACE(std::string(c.what) + (piece == 1 ? ", byte by byte" : ", whole"));
            alsapedal::MessageAssembler assembler;
            std::vector<Bytes> out;
            for (size_t at = 0; at < c.stream.size(); at += piece)
                assembler.feed(c.stream.data() + at, std::min(piece, c.stream.size() - at),
                               [&out](const juce::MidiMessage& m) { out.push_back(bytesOf(m)); });
            EXPECT_EQ(out, c.messages);
        }
    }
}

// An endpoint that the test feeds and that records what it is sent.
class FakeEndpoint final : public alsapedal::Endpoint
{
public:
    std::vector<pollfd> pollDescriptors() const override { return {}; }

    void receive(const std::function<void(const juce::MidiMessage&)>& callback) override
    {
        for (const auto& bytes : incoming)
            callback(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
        incoming.clear();
    }

    void send(const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        sent.push_back(bytesOf(message));
    }

    std::vector<Bytes> sentSoFar()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return sent;
    }

    std::vector<Bytes> incoming;

private:
    std::mutex lock;
    std::vector<Bytes> sent;
};

const Bytes probe { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00, 0xF7 };
const Bytes ack { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x01, 0xF7 };

TEST(PortBridge, MovesMessagesBothWaysAndTheModelDecidesWhatComesBack)
{
    juce::String error;
    virtualpedal::VirtualPedal pedal(*virtualpedal::Config::parse("through=Midi Through;ports=Synth;ack_ms=200", error));
    auto ports = pedal.createPorts();
    const auto listed = ports->getInputs();

    FakeEndpoint through, synth, kelvo;
    alsapedal::PortBridge throughBridge(*ports, listed[0].identifier, through);
    alsapedal::PortBridge synthBridge(*ports, listed[1].identifier, synth);
    auto kelvoBridge = std::make_unique<alsapedal::PortBridge>(*ports, listed[2].identifier, kelvo);
    for (auto* endpoint : { &through, &synth, &kelvo })
        endpoint->incoming = { probe };
    throughBridge.forwardReceived();
    synthBridge.forwardReceived();
    kelvoBridge->forwardReceived();

    EXPECT_THAT(through.sentSoFar(), ElementsAre(probe));
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (kelvo.sentSoFar().empty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(5);
    EXPECT_THAT(kelvo.sentSoFar(), ElementsAre(ack));
    EXPECT_TRUE(synth.sentSoFar().empty());

    // Gone with its bridge: an answer due later reaches the endpoint no more.
    kelvo.incoming = { probe };
    kelvoBridge->forwardReceived();
    kelvoBridge.reset();
    juce::Thread::sleep(400);
    EXPECT_THAT(kelvo.sentSoFar(), ElementsAre(ack));
}

} // namespace
