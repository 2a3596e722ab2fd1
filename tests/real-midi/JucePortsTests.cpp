// The port layer on the kernel's MIDI sequencer. Run inside the guest (see
// cases.sh), where the sequencer has its through port, four VirMIDI ports and
// flashmere-alsa-pedal, which each test starts for itself.

#include "midi/JucePorts.h"
#include "midi/Midi.h"
#include "midi/MidiTestSupport.h"
#include "protocol/Protocol.h"
#include "virtual-pedal/Device.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

const juce::String pedalName { "Kelvo boot" };
const juce::String throughName { "Midi Through Port-0" };
const juce::StringArray virMidiNames { "VirMIDI 0-0", "VirMIDI 0-1", "VirMIDI 0-2", "VirMIDI 0-3" };

constexpr int waitMs = 10000;  // for a port to appear or vanish: generous, the guest is emulated

bool waitFor(const std::function<bool()>& condition)
{
    for (const auto until = juce::Time::getMillisecondCounter() + waitMs; juce::Time::getMillisecondCounter() < until;)
    {
        if (condition())
            return true;
        juce::Thread::sleep(20);
    }
    return condition();
}

using midi_testing::portNamed;

bool listed(const midi::Ports& ports, const juce::String& name)
{
    return portNamed(ports.getInputs(), name) && portNamed(ports.getOutputs(), name);
}

// flashmere-alsa-pedal as a process of its own, whose port vanishes when it is killed.
class AlsaPedalProcess
{
public:
    explicit AlsaPedalProcess(const midi::Ports& ports)
    {
        const auto* program = std::getenv("FLASHMERE_ALSA_PEDAL");
        if (program == nullptr)
            throw std::runtime_error("FLASHMERE_ALSA_PEDAL is not set");
        if (! process.start(program) || ! waitFor([&] { return listed(ports, pedalName); }))
            throw std::runtime_error("the pedal's port did not appear");
    }

    ~AlsaPedalProcess() { process.kill(); }

    void unplug() { process.kill(); }

private:
    juce::ChildProcess process;
};

juce::MidiMessage probe()
{
    auto bytes = protocol::header(virtualpedal::Device::modelId, protocol::probeCommand);
    bytes.insert(0, protocol::sysExStart);
    bytes.add(protocol::sysExEnd);
    return { bytes.getRawDataPointer(), bytes.size() };
}

// Collects what an input receives.
class Received final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        const juce::ScopedLock guard(lock);
        messages.add(message);
    }

    juce::Array<juce::MidiMessage> get() const
    {
        const juce::ScopedLock guard(lock);
        return messages;
    }

private:
    juce::CriticalSection lock;
    juce::Array<juce::MidiMessage> messages;
};

TEST(JucePorts, ListsTheKernelsPortsAndThePedalAfterThem)
{
    midi::JucePorts ports;
    AlsaPedalProcess pedal(ports);

    const auto inputs = ports.getInputs();
    const auto outputs = ports.getOutputs();
    for (const auto* listing : { &inputs, &outputs })
    {
        const auto names = midi_testing::namesOf(*listing);
        const int pedalAt = names.indexOf(pedalName);
        ASSERT_GE(pedalAt, 0);
        for (const auto& name : virMidiNames)
            EXPECT_LT(names.indexOf(name), pedalAt) << name;
        EXPECT_LT(names.indexOf(throughName), pedalAt);
        EXPECT_GE(names.indexOf(throughName), 0);
    }
    // An input and an output of one device: the same sequencer address.
    EXPECT_EQ(portNamed(inputs, pedalName)->identifier, portNamed(outputs, pedalName)->identifier);
}

TEST(JucePorts, TheThroughPortEchoesAProbeWhole)
{
    midi::JucePorts ports;
    const auto input = portNamed(ports.getInputs(), throughName);
    const auto output = portNamed(ports.getOutputs(), throughName);
    ASSERT_TRUE(input && output);

    Received received;
    auto in = ports.openInput(input->identifier, &received);
    auto out = ports.openOutput(output->identifier);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    in->start();
    out->sendMessageNow(probe());

    ASSERT_TRUE(waitFor([&] { return ! received.get().isEmpty(); }));
    const auto echo = received.get().getFirst();
    const auto sent = probe();
    EXPECT_EQ(juce::MemoryBlock(echo.getRawData(), static_cast<size_t>(echo.getRawDataSize())),
              juce::MemoryBlock(sent.getRawData(), static_cast<size_t>(sent.getRawDataSize())));
}

// The link probes every pair; only the pedal's answers, and the through
// port's echo of the probe is no answer.
TEST(JucePorts, TheLinkFindsThePedalAndNotTheEchoOfItsProbe)
{
    {
        midi::Midi link(std::make_unique<midi::JucePorts>());
        EXPECT_EQ(link.findDevice(virtualpedal::Device::modelId), midi::Found::nothing) << "the through port's echo taken for the pedal";
    }

    midi::JucePorts ports;
    AlsaPedalProcess pedal(ports);
    midi::Midi link(std::make_unique<midi::JucePorts>());
    ASSERT_EQ(link.findDevice(virtualpedal::Device::modelId), midi::Found::pedal);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, pedalName);
}

// Opened by the identifier of an earlier listing, a port that has gone since
// does not open, although other ports are listed where it was.
TEST(JucePorts, APortThatVanishesAfterListingIsPassedOver)
{
    midi::JucePorts ports;
    AlsaPedalProcess pedal(ports);
    const auto input = portNamed(ports.getInputs(), pedalName);
    const auto output = portNamed(ports.getOutputs(), pedalName);
    ASSERT_TRUE(input && output);

    pedal.unplug();
    ASSERT_TRUE(waitFor([&] { return ! listed(ports, pedalName); }));

    Received received;
    EXPECT_EQ(ports.openInput(input->identifier, &received), nullptr);
    EXPECT_EQ(ports.openOutput(output->identifier), nullptr);
}

} // namespace
