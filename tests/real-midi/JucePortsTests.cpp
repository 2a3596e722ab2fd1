// The port layer on the kernel's MIDI sequencer. Run inside the guest (see
// cases.sh), where the sequencer has its through port, four VirMIDI ports and
// flashmere-alsa-pedal, which each test starts for itself.

#include "midi/JucePorts.h"
#include "midi/Midi.h"
#include "midi/Protocol.h"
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

bool listed(const midi::Ports& ports, const juce::String& name)
{
    return ports.getInputNames().contains(name) && ports.getOutputNames().contains(name);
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
    auto bytes = midi::protocol::header(virtualpedal::Device::modelId, midi::protocol::probeCommand);
    bytes.insert(0, midi::protocol::sysExStart);
    bytes.add(midi::protocol::sysExEnd);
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

    for (const auto& all : { ports.getInputNames(), ports.getOutputNames() })
    {
        ASSERT_TRUE(all.contains(pedalName)) << all.joinIntoString(", ");
        ASSERT_TRUE(all.contains(throughName)) << all.joinIntoString(", ");
        for (const auto& name : virMidiNames)
            EXPECT_LT(all.indexOf(name), all.indexOf(pedalName)) << name;
        EXPECT_LT(all.indexOf(throughName), all.indexOf(pedalName));
    }
}

TEST(JucePorts, TheThroughPortEchoesAProbeWhole)
{
    midi::JucePorts ports;
    const int input = ports.getInputNames().indexOf(throughName);
    const int output = ports.getOutputNames().indexOf(throughName);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);

    Received received;
    auto in = ports.openInput(input, &received);
    auto out = ports.openOutput(output);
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
        EXPECT_FALSE(link.findDevice(virtualpedal::Device::modelId)) << "the through port's echo taken for the pedal";
    }

    midi::JucePorts ports;
    AlsaPedalProcess pedal(ports);
    midi::Midi link(std::make_unique<midi::JucePorts>());
    ASSERT_TRUE(link.findDevice(virtualpedal::Device::modelId));
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, pedalName);
}

TEST(JucePorts, APortThatVanishesAfterListingIsPassedOver)
{
    midi::JucePorts ports;
    AlsaPedalProcess pedal(ports);
    const int input = ports.getInputNames().indexOf(pedalName);
    const int output = ports.getOutputNames().indexOf(pedalName);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);

    pedal.unplug();
    ASSERT_TRUE(waitFor([&] { return ! listed(ports, pedalName); }));

    Received received;
    EXPECT_EQ(ports.openInput(input, &received), nullptr);
    EXPECT_EQ(ports.openOutput(output), nullptr);
}

} // namespace
