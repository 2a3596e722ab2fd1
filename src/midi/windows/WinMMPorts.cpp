/*
 * Lists and opens MIDI ports by pairing the names WinMM reports with the identifiers JUCE gives,
 * index by index. Both kinds of listing and the opening itself go through a System object, which
 * the default constructor supplies with the real Windows and JUCE calls. An open runs the listing
 * before and after JUCE's own opening. Nothing is kept between calls, so each one queries the
 * system afresh.
 */
#include "WinMMPorts.h"

#include <windows.h>
#include <mmsystem.h>

namespace midi
{

namespace
{

bool isListed(const juce::Array<juce::MidiDeviceInfo>& listing, const juce::String& identifier)
{
    for (const auto& port : listing)
        if (port.identifier == identifier)
            return true;
    return false;
}

// The devices' names as WinMM gives them, of those whose description it
// gives, as JUCE lists them.
template <typename Caps, typename GetCaps>
juce::StringArray namesOf(UINT devices, GetCaps getCaps)
{
    juce::StringArray names;
    for (UINT i = 0; i < devices; ++i)
    {
        Caps caps {};
        // A device that fails the query is skipped, so the result can be shorter than the device
        // count, and an index into it is then no longer a WinMM device number.
        if (getCaps(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            names.add(juce::String(caps.szPname));
    }
    return names;
}

} // namespace

class WinMMPorts::OnWindows final : public WinMMPorts::System
{
public:
    juce::StringArray windowsNames(bool input) override
    {
        return input ? namesOf<MIDIINCAPSW>(midiInGetNumDevs(), midiInGetDevCapsW)
                     : namesOf<MIDIOUTCAPSW>(midiOutGetNumDevs(), midiOutGetDevCapsW);
    }
    juce::Array<juce::MidiDeviceInfo> juceListing(bool input) override
    {
        return input ? juce::MidiInput::getAvailableDevices() : juce::MidiOutput::getAvailableDevices();
    }
    std::unique_ptr<Input> openInput(const juce::String& juceIdentifier, juce::MidiInputCallback* callback) override
    {
        return WinMMPorts::openJuceInput(juceIdentifier, callback);
    }
    std::unique_ptr<Output> openOutput(const juce::String& juceIdentifier) override
    {
        return WinMMPorts::openJuceOutput(juceIdentifier);
    }
};

WinMMPorts::WinMMPorts() : WinMMPorts(std::make_unique<OnWindows>()) {}

WinMMPorts::WinMMPorts(std::unique_ptr<System> systemToUse) : system(std::move(systemToUse)) {}

juce::Array<juce::MidiDeviceInfo> WinMMPorts::getInputs() const
{
    return list(true);
}

juce::Array<juce::MidiDeviceInfo> WinMMPorts::getOutputs() const
{
    return list(false);
}

juce::Array<juce::MidiDeviceInfo> WinMMPorts::list(bool input) const
{
    // JUCE's listing between two of Windows' own that agree is of the same
    // devices, in the same order; a device plugged in or out meanwhile makes
    // the ports look again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto names = system->windowsNames(input);
        auto listing = system->juceListing(input);
        // The counts must match before names are assigned by index below: two equal name lists say
        // nothing about how many entries JUCE returned.
        if (names != system->windowsNames(input) || names.size() != listing.size())
            continue;
        // Names that JUCE made distinct become equal again: two devices called A, listed as A and
        // A-2, both end as A, and only their identifiers tell them apart.
        for (int i = 0; i < listing.size(); ++i)
            listing.getReference(i).name = names[i];
        return listing;
    }
    // Still changing: nothing listed now is listed for long.
    return {};
}

template <typename Port>
std::unique_ptr<Port> WinMMPorts::opened(bool input, const juce::String& identifier,
                                         const std::function<std::unique_ptr<Port>()>& open)
{
    if (! isListed(list(input), identifier))
        return nullptr;
    auto port = open();
    // Returning null here destroys a port that did open, which closes it. A listing that differed
    // on all three attempts comes back empty, so it refuses the port too.
    if (port == nullptr || ! isListed(list(input), identifier))
        return nullptr;
    return port;
}

std::unique_ptr<Ports::Input> WinMMPorts::openInput(const juce::String& identifier, juce::MidiInputCallback* callback)
{
    return opened<Input>(true, identifier, [&] { return system->openInput(identifier, callback); });
}

std::unique_ptr<Ports::Output> WinMMPorts::openOutput(const juce::String& identifier)
{
    return opened<Output>(false, identifier, [&] { return system->openOutput(identifier); });
}

} // namespace midi
