// The port layer on Windows' own MIDI API (WinMM), through Wine's ALSA driver
// inside the real-MIDI guest (see real-midi-cases.sh). The USB pedal is
// plugged in before this program starts: Wine reads the port list once, at a
// process's first MIDI call, and keeps it.

#include "midi/JucePorts.h"
#include "midi/Midi.h"
#include "midi/MidiTestSupport.h"
#include "protocol/Protocol.h"
#include "virtual-pedal/Device.h"

#include <gtest/gtest.h>


namespace
{

// WinMM names a port "client - port" when that fits in 31 characters, else by
// the port's name alone.
const juce::String pedalName { "Kelvo boot - Kelvo boot MIDI 1" };
const juce::String throughName { "Midi Through Port-0" };
const juce::StringArray virMidiNames { "VirMIDI 0-0", "VirMIDI 0-1", "VirMIDI 0-2", "VirMIDI 0-3" };
// The USB gadget's own side, which the pedal program holds open.
const juce::String gadgetName { "f_midi - f_midi" };

constexpr int replyWithinMs = 10000;  // for the SVN reply: generous, the guest is emulated

using midi_testing::portNamed;

// An input is opened with a callback; what it receives does not matter here.
class Ignored final : public juce::MidiInputCallback
{
public:
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}
};

TEST(WinMMPorts, ListsEveryPortWithAnIdentifierOfItsOwn)
{
    midi::JucePorts ports;
    const auto inputs = ports.getInputs();
    const auto outputs = ports.getOutputs();
    for (const auto* listing : { &inputs, &outputs })
    {
        const auto names = midi_testing::namesOf(*listing);
        juce::StringArray identifiers;
        for (const auto& port : *listing)
        {
            EXPECT_TRUE(port.identifier.isNotEmpty()) << port.name;
            EXPECT_FALSE(identifiers.contains(port.identifier)) << port.identifier;
            identifiers.add(port.identifier);
        }
        // In the sequencer's order, so the pedal's is probed after every other pair.
        const int pedalAt = names.indexOf(pedalName);
        ASSERT_GE(pedalAt, 0) << "the pedal is not listed";
        EXPECT_GE(names.indexOf(throughName), 0);
        EXPECT_LT(names.indexOf(throughName), pedalAt);
        for (const auto& name : virMidiNames)
        {
            EXPECT_GE(names.indexOf(name), 0) << name;
            EXPECT_LT(names.indexOf(name), pedalAt) << name;
        }
    }
}

// JUCE opens the MIDI mapper (on Windows the software synthesiser) for an
// identifier that it does not list; the pedal's name after its restart is one.
TEST(WinMMPorts, APortThatIsNotListedDoesNotOpen)
{
    midi::JucePorts ports;
    const juce::String unlisted { "Kelvo - Kelvo MIDI 1" };
    ASSERT_FALSE(portNamed(ports.getOutputs(), unlisted));

    Ignored ignored;
    EXPECT_EQ(ports.openOutput(unlisted), nullptr);
    EXPECT_EQ(ports.openInput(unlisted, &ignored), nullptr);
}

// The gadget's side is listed but held by the pedal program, as another
// program may hold a port: the link goes on to the pedal.
TEST(WinMMPorts, APairThatCannotBeOpenedIsPassedOver)
{
    midi::JucePorts ports;
    const auto input = portNamed(ports.getInputs(), gadgetName);
    const auto output = portNamed(ports.getOutputs(), gadgetName);
    ASSERT_TRUE(input && output) << "the gadget's side is not listed";
    Ignored ignored;
    const bool opens = ports.openInput(input->identifier, &ignored) != nullptr
                    && ports.openOutput(output->identifier) != nullptr;
    EXPECT_FALSE(opens);

    midi::Midi link(std::make_unique<midi::JucePorts>());
    ASSERT_EQ(link.findDevice(virtualpedal::Device::modelId), midi::Found::pedal);
    juce::String name;
    link.getDeviceName(name);
    EXPECT_EQ(name, pedalName);
}

// The pedal's SVN reply through the link, as the update reads it at its end.
TEST(WinMMPorts, TheLinkReadsThePedalsSvnNumber)
{
    midi::Midi link(std::make_unique<midi::JucePorts>());
    ASSERT_EQ(link.findDevice(virtualpedal::Device::modelId), midi::Found::pedal);

    juce::Array<juce::uint8> reply;
    ASSERT_TRUE(link.sendAndReceive(protocol::message(virtualpedal::Device::modelId, protocol::Kind::svnQuery),
                                    reply, replyWithinMs));
    EXPECT_EQ(protocol::svnNumberFromReply(reply), 1500);  // the pedal's number before an update
}

} // namespace
