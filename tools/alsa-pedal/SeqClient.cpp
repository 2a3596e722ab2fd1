/*
 * Turns ALSA sequencer events into MIDI messages and back through one client with one port.
 * Incoming events are drained without blocking: SysEx pieces gather in a buffer until F7, and
 * other events go through a decoder. Outgoing bytes pass through an encoder that is made at the
 * first send and replaced when a longer message comes. Removing the port ends sending but leaves
 * the client open until destruction.
 */
#include "SeqClient.h"

#include "protocol/Protocol.h"

#include <stdexcept>

namespace alsapedal
{

namespace
{

void check(int result, const char* what)
{
    // ALSA reports failure as a negative errno; zero and positive results pass.
    if (result < 0)
        throw std::runtime_error(std::string(what) + ": " + snd_strerror(result));
}

constexpr size_t decoderSize = 256;  // channel messages only: SysEx is read from the event itself

} // namespace

SeqClient::SeqClient(const juce::String& name)
{
    check(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), "cannot open the ALSA sequencer");
    try
    {
        check(snd_seq_set_client_name(seq, name.toRawUTF8()), "cannot name the sequencer client");

        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_name(info, name.toRawUTF8());
        snd_seq_port_info_set_capability(info, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                                                   | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX);
        snd_seq_port_info_set_type(info, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
        check(snd_seq_create_port(seq, info), "cannot create the sequencer port");
        port = snd_seq_port_info_get_port(info);

        check(snd_midi_event_new(decoderSize, &decoder), "cannot create a MIDI decoder");
        // With running status the decoder would leave out a repeated status byte, and the bytes
        // given to juce::MidiMessage would not stand alone.
        snd_midi_event_no_status(decoder, 1);
    }
    catch (...)
    {
        // No destructor runs for a constructor that throws, so what was opened so far is released
        // here.
        if (decoder != nullptr)
            snd_midi_event_free(decoder);
        snd_seq_close(seq);
        throw;
    }
}

SeqClient::~SeqClient()
{
    if (encoder != nullptr)
        snd_midi_event_free(encoder);
    snd_midi_event_free(decoder);
    snd_seq_close(seq);
}

void SeqClient::removePort()
{
    if (port >= 0)
        snd_seq_delete_simple_port(seq, port);
    // Makes a second call do nothing and turns send into a no-op.
    port = -1;
}

std::vector<pollfd> SeqClient::pollDescriptors() const
{
    std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(seq, POLLIN)));
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned int>(fds.size()), POLLIN);
    return fds;
}

void SeqClient::receive(const std::function<void(const juce::MidiMessage&)>& callback)
{
    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq, &event);
        if (result == -ENOSPC)
            continue;  // the kernel dropped events on overrun; what follows is still good
        // An empty queue ends the loop here with -EAGAIN, as the client is opened non-blocking.
        if (result < 0 || event == nullptr)
            return;

        if (event->type == SND_SEQ_EVENT_SYSEX)
        {
            const auto* data = static_cast<const juce::uint8*>(event->data.ext.ptr);
            const auto size = static_cast<size_t>(event->data.ext.len);
            // A new F0 discards an unfinished message. Pieces F0 7E and 01 F7 come out as F0 7E 01
            // F7.
            if (size > 0 && data[0] == protocol::sysExStart)
                sysEx.reset();
            sysEx.append(data, size);
            if (size > 0 && data[size - 1] == protocol::sysExEnd)
            {
                callback(juce::MidiMessage(sysEx.getData(), static_cast<int>(sysEx.getSize())));
                sysEx.reset();
            }
            continue;
        }

        juce::uint8 bytes[decoderSize];
        // Events with no MIDI byte form, such as a port subscription, give a negative size and are
        // skipped.
        const long size = snd_midi_event_decode(decoder, bytes, sizeof(bytes), event);
        if (size > 0)
            callback(juce::MidiMessage(bytes, static_cast<int>(size)));
    }
}

void SeqClient::send(const juce::MidiMessage& message)
{
    if (port < 0)
        return;
    const auto size = static_cast<size_t>(message.getRawDataSize());
    if (encoder == nullptr || encoderSize < size)
    {
        if (encoder != nullptr)
            snd_midi_event_free(encoder);
        // Cleared before check can throw, or the destructor would free the old encoder again.
        encoder = nullptr;
        check(snd_midi_event_new(size, &encoder), "cannot create a MIDI encoder");
        encoderSize = size;
    }

    const auto* data = message.getRawData();
    long left = static_cast<long>(size);
    while (left > 0)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Takes bytes up to the end of one event at most, hence the loop.
        const long used = snd_midi_event_encode(encoder, data, left, &event);
        if (used <= 0)
            break;
        data += used;
        left -= used;
        if (event.type == SND_SEQ_EVENT_NONE)
            continue;  // more bytes needed for a whole event

        snd_seq_ev_set_source(&event, static_cast<unsigned char>(port));
        snd_seq_ev_set_subs(&event);
        // Bypasses the sequencer's queues, so delivery is immediate.
        snd_seq_ev_set_direct(&event);
        snd_seq_event_output_direct(seq, &event);
    }
    // Drops a half-encoded event, which would otherwise mix with the next message's bytes.
    snd_midi_event_reset_encode(encoder);
}

} // namespace alsapedal
