#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <poll.h>

#include <functional>
#include <vector>

namespace alsapedal
{

// Where one of the pedal's port pairs meets the machine's MIDI: it only moves
// bytes; what the pedal does with them is the device model's business.
class Endpoint
{
public:
    virtual ~Endpoint() = default;

    // The descriptors to poll for incoming bytes.
    virtual std::vector<pollfd> pollDescriptors() const = 0;

    // Hands every complete message received so far to the callback without
    // waiting; a message that arrives in pieces is handed over whole.
    virtual void receive(const std::function<void(const juce::MidiMessage&)>& callback) = 0;

    // Sends to whoever listens on the other side; called from the model's delivery thread.
    virtual void send(const juce::MidiMessage& message) = 0;
};

// How the pedal's own pair appears and vanishes on its medium, as a device
// plugged in and pulled out.
class PedalMedium
{
public:
    virtual ~PedalMedium() = default;

    // The pair appears under that name; the endpoint lives until unplug.
    virtual Endpoint& plugIn(const juce::String& name) = 0;
    // The pair vanishes.
    virtual void unplug() = 0;
};

} // namespace alsapedal
