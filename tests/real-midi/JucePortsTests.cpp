// The port layer on the kernel's MIDI sequencer, through JUCE and through the
// sequencer client of its own. Run inside the guest (see cases.sh), where the
// sequencer has its through port, four VirMIDI ports and flashmere-alsa-pedal,
// which each test starts for itself, on the sequencer or as a USB device.

#include "midi/JucePorts.h"
#include "midi/alsa/AlsaPorts.h"
#include "midi/Midi.h"
#include "midi/MidiTestSupport.h"
#include "protocol/Protocol.h"
#include "virtual-pedal/Device.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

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

// flashmere-alsa-pedal as a process of its own, whose port vanishes when it is
// killed; with "--usb", a USB device, whose port is named after the device.
// Ended as a user ends it, it takes its USB gadget down, which would stay
// plugged in and listed under the pedal's name for the cases after these.
class AlsaPedalProcess
{
public:
    explicit AlsaPedalProcess(const midi::Ports& ports, const juce::String& medium = {})
        : portName(medium.isEmpty() ? pedalName : pedalName + " MIDI 1")
    {
        const auto* program = std::getenv("FLASHMERE_ALSA_PEDAL");
        if (program == nullptr)
            throw std::runtime_error("FLASHMERE_ALSA_PEDAL is not set");
        std::vector<std::string> arguments { program };
        if (medium.isNotEmpty())
            arguments.push_back(medium.toStdString());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("the pedal did not start");
        if (! waitFor([&] { return listed(ports, portName); }))
        {
            end(SIGTERM);
            throw std::runtime_error("the pedal's port did not appear");
        }
    }

    ~AlsaPedalProcess() { end(SIGTERM); }

    // Pulled out: gone at once.
    void unplug() { end(SIGKILL); }

    const juce::String portName;

private:
    void end(int signal)
    {
        if (pid <= 0)
            return;
        ::kill(pid, signal);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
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
    ports.getInputs();
    ports.getOutputs();
    EXPECT_TRUE(ports.mayHaveChanged()) << "the holder may let go unannounced";
    EXPECT_EQ(ports.openOutput(output->identifier), nullptr);
}

juce::StringArray described(const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray lines;
    for (const auto& port : ports)
        lines.add(port.identifier + " " + port.name);
    return lines;
}

// JUCE opens a port by the identifier of its own listing: ours must be the same,
// whether JUCE lists on a client of its own (no port open) or on its input's.
TEST(AlsaPorts, ListsWhatJuceLists)
{
    midi::AlsaPorts ports;
    midi::JucePorts juce;
    AlsaPedalProcess pedal(ports);
    EXPECT_EQ(described(ports.getInputs()), described(juce.getInputs()));
    EXPECT_EQ(described(ports.getOutputs()), described(juce.getOutputs()));

    Received received;
    const auto through = portNamed(ports.getInputs(), throughName);
    ASSERT_TRUE(through);
    const auto open = ports.openInput(through->identifier, &received);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(described(ports.getInputs()), described(juce.getInputs()));
    EXPECT_EQ(described(ports.getOutputs()), described(juce.getOutputs()));
}

// Told once for each change since the last call, whatever was listed
// meanwhile: opening a port lists too, and must not swallow a change that the
// caller has yet to list.
TEST(AlsaPorts, TellsWhetherTheListingMayHaveChanged)
{
    midi::AlsaPorts ports;
    midi::AlsaPorts watcher;  // waits for the pedal without a client of JUCE's, which would be a change
    EXPECT_TRUE(ports.mayHaveChanged()) << "never asked";
    EXPECT_FALSE(ports.mayHaveChanged());
    juce::Thread::sleep(300);
    EXPECT_FALSE(ports.mayHaveChanged()) << "idle";

    AlsaPedalProcess pedal(watcher);
    ports.getInputs();
    ports.getOutputs();
    EXPECT_TRUE(ports.mayHaveChanged()) << "a client and its port came, listed meanwhile";
    EXPECT_FALSE(ports.mayHaveChanged()) << "told once";

    pedal.unplug();
    ASSERT_TRUE(waitFor([&] { return ! listed(watcher, pedalName); }));
    EXPECT_TRUE(ports.mayHaveChanged()) << "a client and its port went";
}

// As the program searches: the link on these ports, from a thread of its own,
// which then owns JUCE's client. The USB pedal, as a user's.
TEST(AlsaPorts, TheLinkFindsThePedalFromAWorkerThread)
{
    midi::AlsaPorts watcher;
    AlsaPedalProcess pedal(watcher, "--usb");
    midi::Midi link(std::make_unique<midi::AlsaPorts>());
    auto found = midi::Found::nothing;
    std::thread([&] { found = link.findDevice(virtualpedal::Device::modelId); }).join();
    ASSERT_EQ(found, midi::Found::pedal);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, pedal.portName);
}

// The pedal ends and another one starts, under the same sequencer address and
// name, between two looks of the link: the pair that the link opened has gone
// all the same, and a search that passes over the pairs listed before the
// new one appeared probes it, as the search after a restart must.
TEST(AlsaPorts, APortBackAtTheAddressOfOneThatWentIsAnotherOne)
{
    midi::AlsaPorts watcher;
    auto pedal = std::make_unique<AlsaPedalProcess>(watcher);
    midi::Midi link(std::make_unique<midi::AlsaPorts>());
    ASSERT_EQ(link.findDevice(virtualpedal::Device::modelId), midi::Found::pedal);
    const auto before = portNamed(watcher.getInputs(), pedalName);
    ASSERT_TRUE(before);

    pedal->unplug();
    pedal = std::make_unique<AlsaPedalProcess>(watcher);
    const auto after = portNamed(watcher.getInputs(), pedalName);
    ASSERT_TRUE(after);
    std::cout << "the pedal's input was " << before->identifier << ", then " << after->identifier << std::endl;
    ASSERT_EQ(before->identifier.upToFirstOccurrenceOf("#", false, false),
              after->identifier.upToFirstOccurrenceOf("#", false, false))
        << "the sequencer gave the second pedal another address";

    EXPECT_NE(before->identifier, after->identifier);
    EXPECT_FALSE(link.isConnected());
    midi::Search newPairs;
    newPairs.skip = { before->identifier };
    newPairs.whole = true;
    EXPECT_EQ(link.findDevice(virtualpedal::Device::modelId, newPairs), midi::Found::pedal);
}

// The card of the USB device that the host side named so, from the kernel's list of cards.
int cardNamed(const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines(juce::File("/proc/asound/cards").loadFileAsString()))
        if (line.endsWith("- " + name))
            return line.trim().getIntValue();
    return -1;
}

// Whether a program holds the card's first raw MIDI input open.
bool inputHeld(int card)
{
    const auto info = juce::File("/proc/asound/card" + juce::String(card) + "/midi0").loadFileAsString();
    return info.fromFirstOccurrenceOf("Input", false, false).contains("Owner PID");
}

// A USB pedal whose raw MIDI input another program holds: the sequencer cannot
// connect to its port, and JUCE opens it all the same, to deliver nothing.
TEST(AlsaPorts, APortThatAnotherProgramHoldsDoesNotOpen)
{
    midi::AlsaPorts ports;
    AlsaPedalProcess pedal(ports, "--usb");
    const int card = cardNamed(pedalName);
    ASSERT_GE(card, 0) << juce::File("/proc/asound/cards").loadFileAsString();
    const auto input = portNamed(ports.getInputs(), pedal.portName);
    const auto output = portNamed(ports.getOutputs(), pedal.portName);
    ASSERT_TRUE(input && output);

    juce::ChildProcess holder;
    ASSERT_TRUE(holder.start(juce::StringArray { "amidi", "-p", "hw:" + juce::String(card) + ",0", "-d" }));
    ASSERT_TRUE(waitFor([&] { return inputHeld(card); }));

    Received received;
    EXPECT_EQ(ports.openInput(input->identifier, &received), nullptr);
    ports.getInputs();
    ports.getOutputs();
    EXPECT_TRUE(ports.mayHaveChanged()) << "the holder may let go unannounced";
    // Only the input is held: amidi dumps what comes in.
    EXPECT_NE(ports.openOutput(output->identifier), nullptr);
    midi::JucePorts juce;
    const auto opened = juce.openInput(input->identifier, &received);
    std::cout << "the held input " << input->identifier << " through JUCE alone: "
              << (opened == nullptr ? "not opened" : "opened") << std::endl;

    holder.kill();
    ASSERT_TRUE(waitFor([&] { return ! inputHeld(card); }));
    EXPECT_NE(ports.openInput(input->identifier, &received), nullptr) << "once the holder is gone";
}

// What a listing costs, JUCE's (a client made and ended each time, with no
// port open) and ours, and what telling an unchanged one costs: printed, not judged.
TEST(AlsaPorts, PrintsWhatListingCosts)
{
    midi::AlsaPorts ports;
    midi::JucePorts juce;
    const auto microseconds = [](int times, const std::function<void()>& step) {
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i)
            step();
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count() / times;
    };
    const auto throughJuce = microseconds(50, [&] { juce.getInputs(); });
    const auto throughOwn = microseconds(50, [&] { ports.getInputs(); });
    ports.getOutputs();
    const auto unchanged = microseconds(1000, [&] { ports.mayHaveChanged(); });
    std::cout << "one listing of inputs: " << throughJuce << " us through JUCE with no port open, " << throughOwn
              << " us through the own client; one mayHaveChanged: " << unchanged << " us" << std::endl;
}

} // namespace
