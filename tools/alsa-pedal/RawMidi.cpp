#include "RawMidi.h"

#include <stdexcept>
#include <string>

namespace alsapedal
{

namespace
{

// Both the kernel's buffer and each read: a 4 KiB reader was seen to lose bytes under a burst.
constexpr size_t bufferSize = 64 * 1024;

void check(int result, const std::string& what)
{
    if (result < 0)
        throw std::runtime_error(what + ": " + snd_strerror(result));
}

} // namespace

RawMidi::RawMidi(const juce::String& cardId) : buffer(bufferSize)
{
    const int card = snd_card_get_index(cardId.toRawUTF8());
    check(card, "no sound card " + cardId.toStdString());
    const auto name = "hw:" + std::to_string(card) + ",0";
    check(snd_rawmidi_open(&in, &out, name.c_str(), SND_RAWMIDI_NONBLOCK), "cannot open " + name);

    snd_rawmidi_params_t* params = nullptr;
    snd_rawmidi_params_alloca(&params);
    const int result = [&] {
        if (const int r = snd_rawmidi_params_current(in, params); r < 0)
            return r;
        if (const int r = snd_rawmidi_params_set_buffer_size(in, params, bufferSize); r < 0)
            return r;
        return snd_rawmidi_params(in, params);
    }();
    if (result < 0)
    {
        snd_rawmidi_close(in);
        snd_rawmidi_close(out);
        check(result, "cannot size the buffer of " + name);
    }
}

RawMidi::~RawMidi()
{
    snd_rawmidi_close(in);
    snd_rawmidi_close(out);
}

std::vector<pollfd> RawMidi::pollDescriptors() const
{
    std::vector<pollfd> fds(static_cast<size_t>(snd_rawmidi_poll_descriptors_count(in)));
    snd_rawmidi_poll_descriptors(in, fds.data(), static_cast<unsigned int>(fds.size()));
    return fds;
}

void RawMidi::receive(const std::function<void(const juce::MidiMessage&)>& callback)
{
    for (;;)
    {
        const auto size = snd_rawmidi_read(in, buffer.data(), buffer.size());
        if (size <= 0)
            return;
        assembler.feed(buffer.data(), static_cast<size_t>(size), callback);
    }
}

void RawMidi::send(const juce::MidiMessage& message)
{
    // What no one on the other side reads is lost there, as on the device.
    snd_rawmidi_write(out, message.getRawData(), static_cast<size_t>(message.getRawDataSize()));
}

} // namespace alsapedal
