#pragma once

#include "Endpoint.h"
#include "MessageAssembler.h"

#include <alsa/asoundlib.h>

#include <functional>
#include <vector>

namespace alsapedal
{

// Writes the whole of data through write, which takes what room there is: it
// returns how many bytes it took, or a negative errno (-EAGAIN: no room).
// Without room it waits on fds for some, up to timeoutMs each time. Returns 0,
// or the negative errno that stopped it (-ETIMEDOUT: no room came).
int writeWhole(const juce::uint8* data, size_t size, const std::function<long(const juce::uint8*, size_t)>& write,
               std::vector<pollfd> fds, int timeoutMs);

// Both directions of the first raw MIDI device of a sound card, read as fast
// as bytes come: a burst of firmware messages must not overrun it.
class RawMidi final : public Endpoint
{
public:
    // Throws std::runtime_error when the card has no raw MIDI device that opens.
    explicit RawMidi(const juce::String& cardId);
    ~RawMidi() override;

    RawMidi(const RawMidi&) = delete;
    RawMidi& operator=(const RawMidi&) = delete;

    std::vector<pollfd> pollDescriptors() const override;
    void receive(const std::function<void(const juce::MidiMessage&)>& callback) override;
    void send(const juce::MidiMessage& message) override;

private:
    snd_rawmidi_t* in = nullptr;
    snd_rawmidi_t* out = nullptr;
    std::vector<juce::uint8> buffer;
    MessageAssembler assembler;
};

} // namespace alsapedal
