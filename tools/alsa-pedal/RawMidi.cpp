#include "RawMidi.h"

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <string>

namespace alsapedal
{

namespace
{

// Both the kernel's buffer and each read: a 4 KiB reader was seen to lose bytes under a burst.
constexpr size_t bufferSize = 64 * 1024;

// How long a send waits for room to write: a host that reads makes some within
// milliseconds, and one that has stopped reading must not hold the pedal up for long.
constexpr int roomWaitMs = 1000;

void check(int result, const std::string& what)
{
    if (result < 0)
        throw std::runtime_error(what + ": " + snd_strerror(result));
}

} // namespace

int writeWhole(const juce::uint8* data, size_t size, const std::function<long(const juce::uint8*, size_t)>& write,
               std::vector<pollfd> fds, int timeoutMs)
{
    while (size > 0)
    {
        const long written = write(data, size);
        if (written > 0)
        {
            data += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (written == -EINTR)
            continue;
        if (written != 0 && written != -EAGAIN)
            return static_cast<int>(written);

        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready == 0)
            return -ETIMEDOUT;
        if (ready < 0 && errno != EINTR)
            return -errno;
        // A device that has gone would answer every wait at once, and take nothing.
        for (const auto& fd : fds)
            if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return -EPIPE;
    }
    return 0;
}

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
    // A burst may fill the device's buffer: the rest of a message follows as
    // room is made, and one that cannot go out whole is not cut short silently.
    std::vector<pollfd> fds(static_cast<size_t>(snd_rawmidi_poll_descriptors_count(out)));
    snd_rawmidi_poll_descriptors(out, fds.data(), static_cast<unsigned int>(fds.size()));
    const auto size = static_cast<size_t>(message.getRawDataSize());
    const int result = writeWhole(
        message.getRawData(), size,
        [this](const juce::uint8* data, size_t left) { return static_cast<long>(snd_rawmidi_write(out, data, left)); },
        std::move(fds), roomWaitMs);
    if (result < 0)
        std::cerr << "flashmere-alsa-pedal: a message of " << size << " bytes did not go out whole: "
                  << snd_strerror(result) << std::endl;
}

} // namespace alsapedal
