// The WinMM ports' own logic, on a stand-in for Windows' listings and JUCE's
// opening: what JUCE 7.0.5's WinMM code does with devices that share a name,
// and with an identifier that it no longer lists.

#include "midi/Midi.h"
#include "midi/windows/WinMMPorts.h"
#include "protocol/Protocol.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

constexpr juce::uint8 kelvo = protocol::kelvoModelId;

// Devices by JUCE's identifier, each with its name as Windows gives it; JUCE's
// listing renames the later ones that share a name, as JUCE does ("-2"...),
// and JUCE's opening of an identifier it does not list gives the system's
// synthesiser. A device's output acknowledges probes on its own inputs.
class FakeWindows final : public midi::WinMMPorts::System
{
public:
    struct Device
    {
        juce::String identifier, name;
    };

    juce::StringArray windowsNames(bool) override
    {
        juce::StringArray names;
        for (const auto& device : devices)
            names.add(device.name);
        return names;
    }

    juce::Array<juce::MidiDeviceInfo> juceListing(bool) override
    {
        auto names = windowsNames(true);
        names.appendNumbersToDuplicates(false, false, juce::CharPointer_UTF8("-"), juce::CharPointer_UTF8(""));
        juce::Array<juce::MidiDeviceInfo> listing;
        for (int i = 0; i < names.size(); ++i)
            listing.add({ names[i], devices[static_cast<size_t>(i)].identifier });
        return listing;
    }

    std::unique_ptr<midi::Ports::Input> openInput(const juce::String& identifier,
                                                  juce::MidiInputCallback* callback) override
    {
        inputs[identifier] = callback;
        return std::make_unique<Input>();
    }

    std::unique_ptr<midi::Ports::Output> openOutput(const juce::String& identifier) override
    {
        if (onOpen)
            onOpen();
        for (const auto& port : juceListing(false))
            if (port.identifier == identifier)
                return std::make_unique<Output>(*this, identifier);
        return std::make_unique<Output>(*this, synthesiser);
    }

    std::vector<Device> devices;
    std::function<void()> onOpen;
    std::map<juce::String, juce::MidiInputCallback*> inputs;
    juce::StringArray sentTo;
    static constexpr const char* synthesiser = "synthesiser";

private:
    struct Input final : midi::Ports::Input
    {
        void start() override {}
    };

    struct Output final : midi::Ports::Output
    {
        Output(FakeWindows& system, juce::String identifier) : system(system), identifier(std::move(identifier)) {}
        void sendMessageNow(const juce::MidiMessage& message) override
        {
            system.sentTo.add(identifier);
            const auto ack = protocol::message(kelvo, protocol::Kind::probeAck);
            if (message.isSysEx() && message.getSysExDataSize() == 6 && message.getSysExData()[5] == 0x00)
                if (auto* input = system.inputs[identifier])
                    input->handleIncomingMidiMessage(nullptr, juce::MidiMessage(ack.getRawDataPointer(), ack.size()));
        }

        FakeWindows& system;
        const juce::String identifier;
    };
};

TEST(WinMMPorts, ListDevicesThatShareANameByWindowsOwnNames)
{
    auto system = std::make_unique<FakeWindows>();
    system->devices = { { "usb#b", "Kelvo boot" }, { "usb#a", "Kelvo boot" }, { "synth", "GS Synth" } };
    midi::WinMMPorts ports(std::move(system));

    const auto inputs = ports.getInputs();
    ASSERT_EQ(inputs.size(), 3);
    EXPECT_EQ(inputs[0], juce::MidiDeviceInfo("Kelvo boot", "usb#b"));
    EXPECT_EQ(inputs[1], juce::MidiDeviceInfo("Kelvo boot", "usb#a")) << "JUCE's listing says Kelvo boot-2";
    EXPECT_EQ(ports.getOutputs(), inputs);
}

// A second pedal that Windows lists before the one whose pair is open: the
// open pair keeps its name, so the link still has it, and it reaches it.
TEST(WinMMPorts, ASecondPedalListedFirstLeavesTheOpenPairAsItIs)
{
    auto owned = std::make_unique<FakeWindows>();
    auto& system = *owned;
    system.devices = { { "usb#a", "Kelvo boot" } };
    midi::Midi link(std::make_unique<midi::WinMMPorts>(std::move(owned)));
    ASSERT_EQ(link.findDevice(kelvo), midi::Found::pedal);

    system.devices.insert(system.devices.begin(), { "usb#b", "Kelvo boot" });
    EXPECT_TRUE(link.isConnected());
    system.sentTo.clear();
    EXPECT_TRUE(link.sendBytes({ 0x01 }));
    EXPECT_EQ(system.sentTo, juce::StringArray { "usb#a" });
}

// The output goes between the link's listing and JUCE's own, so JUCE opens
// the system's synthesiser in its place: that port is not taken.
TEST(WinMMPorts, AnOutputGoneWhenJuceOpensItOpensNoOtherPort)
{
    auto owned = std::make_unique<FakeWindows>();
    auto& system = *owned;
    system.devices = { { "synth", "GS Synth" }, { "usb#a", "Kelvo boot" } };
    midi::WinMMPorts ports(std::move(owned));
    system.onOpen = [&system] { system.devices.pop_back(); };

    EXPECT_EQ(ports.openOutput("usb#a"), nullptr);
    EXPECT_EQ(ports.openOutput("usb#gone"), nullptr) << "never listed";
}

} // namespace
