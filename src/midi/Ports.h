#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace midi
{

// The MIDI ports as the link sees them: two listings of name and identifier,
// and ports opened by the identifier of a listing. A port opened that way is
// the very one listed, or none if it has gone since, however the list changed.
// The link never touches JUCE's port classes directly, so that it can run on
// ports that exist only in this process.
class Ports
{
public:
    // An open input; destroying it closes the port, and no callback runs after that.
    class Input
    {
    public:
        virtual ~Input() = default;
        // Starts delivering complete incoming messages to the callback given at opening.
        virtual void start() = 0;
    };

    // An open output; destroying it closes the port.
    class Output
    {
    public:
        virtual ~Output() = default;
        // Returns once the port has taken the whole message.
        virtual void sendMessageNow(const juce::MidiMessage& message) = 0;
    };

    virtual ~Ports() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() const = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() const = 0;

    // False when this computer has no MIDI system at all: nothing is listed,
    // and nothing opens. A platform's system that can come later (a driver
    // loaded) says so through mayHaveChanged.
    virtual bool available() { return true; }

    // False only when neither listing can have changed since the last call:
    // the link then skips a listing that it would take to learn of a port
    // plugged in or gone. A platform that cannot tell says true.
    virtual bool mayHaveChanged() { return true; }

    // Null when the port no longer exists or cannot be opened; one that is
    // still listed then is held by another program.
    virtual std::unique_ptr<Input> openInput(const juce::String& identifier, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<Output> openOutput(const juce::String& identifier) = 0;
};

} // namespace midi
