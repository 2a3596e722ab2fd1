#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace midi
{

// The MIDI ports as the link sees them: two lists of names, and ports opened
// by their index in those lists. The link never touches JUCE's port classes
// directly, so that it can run on ports that exist only in this process.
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

    virtual juce::StringArray getInputNames() const = 0;
    virtual juce::StringArray getOutputNames() const = 0;

    // Null when the port does not exist or cannot be opened.
    virtual std::unique_ptr<Input> openInput(int index, juce::MidiInputCallback* callback) = 0;
    virtual std::unique_ptr<Output> openOutput(int index) = 0;
};

} // namespace midi
