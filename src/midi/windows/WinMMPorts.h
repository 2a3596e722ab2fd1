#pragma once

#include "midi/JucePorts.h"

#include <functional>
#include <memory>

namespace midi
{

// The ports of Windows' own MIDI API (WinMM), as JUCE opens them. JUCE lists
// each device under an identifier of its own (the device's interface path, or
// else its name) and renames devices that share a name, or an identifier, by
// appending "-2", "-3"...: a second pedal listed first would rename the open
// pair, which the link would take for gone, and pair names that Windows never
// gave. These ports list each device by the name that Windows gives it, under
// JUCE's identifier. JUCE opens a device by its identifier from a listing of
// its own, and opens the default port for one that it no longer lists: a port
// that is not listed both before and after JUCE opened it is closed again, so
// that none other than the one listed is ever used. (Under Wine, which gives no
// interface paths, JUCE's identifiers are the renamed names themselves.)
class WinMMPorts final : public JucePorts
{
public:
    // What the ports ask of the system, for each side: Windows' own names of
    // its devices in device order, JUCE's listing in the same order, and
    // JUCE's opening of an identifier of that listing.
    class System
    {
    public:
        virtual ~System() = default;
        virtual juce::StringArray windowsNames(bool input) = 0;
        virtual juce::Array<juce::MidiDeviceInfo> juceListing(bool input) = 0;
        virtual std::unique_ptr<Input> openInput(const juce::String& juceIdentifier,
                                                 juce::MidiInputCallback* callback) = 0;
        virtual std::unique_ptr<Output> openOutput(const juce::String& juceIdentifier) = 0;
    };

    // On Windows' own API through JUCE.
    WinMMPorts();
    explicit WinMMPorts(std::unique_ptr<System> system);

    juce::Array<juce::MidiDeviceInfo> getInputs() const override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override;

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override;

private:
    class OnWindows;

    juce::Array<juce::MidiDeviceInfo> list(bool input) const;
    // The port that open gave, if the identifier is listed before and after it.
    template <typename Port>
    std::unique_ptr<Port> opened(bool input, const juce::String& identifier, const std::function<std::unique_ptr<Port>()>& open);

    std::unique_ptr<System> system;
};

} // namespace midi
