#pragma once

#include "midi/JucePorts.h"

#include <functional>
#include <map>
#include <mutex>

struct _snd_seq;

namespace midi
{

// The ports of the ALSA sequencer. Listed through a sequencer client of this
// object's own, never JUCE's: with no port open, each of JUCE's listings makes
// and ends a client of its own, which every program on the machine hears of,
// and with one open, JUCE lists on the client that its input thread reads. The
// same client hears the sequencer's announcements of clients and ports coming
// and going, so that telling an unchanged listing costs one non-blocking read.
// Opened through JUCE, which takes the port listed here (same names, same
// identifiers); a port whose connection the sequencer refused (its device held
// by another program) does not open, where JUCE would open it and never deliver.
// While such a port is listed, the listing may have changed: its holder may let
// it go at any time, and the sequencer announces nothing then.
// The sequencer gives a device that comes back the lowest free address, so a
// port listed where one was announced gone is another one: it is listed under
// JUCE's identifier with the count of those departures after a '#', and a
// port is opened only by the identifier that names it now.
// Without the sequencer's device (its driver not loaded) there is no MIDI:
// nothing is listed, nothing opens, and JUCE, whose every listing would fail
// and say so on standard error, is not asked; each look tries the device again.
class AlsaPorts final : public JucePorts
{
public:
    AlsaPorts();
    ~AlsaPorts() override;

    AlsaPorts(const AlsaPorts&) = delete;
    AlsaPorts& operator=(const AlsaPorts&) = delete;

    juce::Array<juce::MidiDeviceInfo> getInputs() const override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() const override;
    bool available() override;
    bool mayHaveChanged() override;

    std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) override;
    std::unique_ptr<Output> openOutput(const juce::String& identifier) override;

private:
    // One side's listing and what this object knows of it.
    struct Side
    {
        unsigned int capability;  // of the ports listed: subscription to read (inputs) or to write (outputs)
        juce::StringArray held;   // listed ports that would not connect
    };

    // Opens the client and its announcement port, quietly: false without the sequencer.
    bool connect();
    // The side's ports as JUCE lists them, each under the identifier that names it now.
    juce::Array<juce::MidiDeviceInfo> list(Side& side) const;
    // Reads the announcements that came since the last read: lock held.
    void readAnnouncements() const;
    // The identifier of the port at that address now: lock held, announcements read.
    juce::String identifierAt(int client, int port) const;
    // Whether a listed identifier still names the port at its address.
    bool namesAPortNow(const juce::String& listed) const;
    // How many ports are connected to the listed one in the direction that the query type says.
    int subscribers(const juce::String& listed, int queryType) const;
    // JUCE's port, opened on the listed one, unless the sequencer did not
    // connect it: one subscriber more than before JUCE opened it. The listed
    // port is noted as held when not, and no longer once it is.
    template <typename Port>
    std::unique_ptr<Port> checked(Side& side, const juce::String& listed, int queryType,
                                  const std::function<std::unique_ptr<Port>()>& open);

    _snd_seq* seq = nullptr;
    mutable std::mutex lock;  // the link lists, watches and opens from more than one thread
    mutable long heard = 0;  // changes announced so far
    // Departures announced so far: of a port by its JUCE identifier, of a
    // client by its number, and announcements lost to an overrun, which may have been any.
    mutable std::map<juce::String, long> portsGone;
    mutable std::map<int, long> clientsGone;
    mutable long announcementsLost = 0;
    long heardAtQuery = -1;  // as mayHaveChanged last told them (-1: never asked)
    mutable Side inputs;
    mutable Side outputs;
};

} // namespace midi
