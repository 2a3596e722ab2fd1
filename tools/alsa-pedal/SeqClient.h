#pragma once

#include "Endpoint.h"

#include <alsa/asoundlib.h>

namespace alsapedal
{

// One client of the ALSA sequencer with one duplex port of the same name that
// other programs can subscribe to, as a USB MIDI device shows. Closing it makes
// the port vanish; a new one gets new client and port numbers.
class SeqClient final : public Endpoint
{
public:
    // Throws std::runtime_error when the sequencer cannot be opened.
    explicit SeqClient(const juce::String& name);
    ~SeqClient() override;

    SeqClient(const SeqClient&) = delete;
    SeqClient& operator=(const SeqClient&) = delete;

    // Its port vanishes; the client stays, without ports, until it is closed.
    void removePort();

    std::vector<pollfd> pollDescriptors() const override;

    // SysEx split over several events arrives as one message.
    void receive(const std::function<void(const juce::MidiMessage&)>& callback) override;

    // Sends to every port subscribed to this one. A program's input port reads
    // from its subscriptions; it does not accept writes addressed to it.
    void send(const juce::MidiMessage& message) override;

private:
    snd_seq_t* seq = nullptr;
    int port = -1;
    snd_midi_event_t* decoder = nullptr;
    snd_midi_event_t* encoder = nullptr;
    size_t encoderSize = 0;
    juce::MemoryBlock sysEx;  // a SysEx message so far, while it arrives in pieces
};

} // namespace alsapedal
