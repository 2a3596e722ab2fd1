#include "AlsaPorts.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace midi
{

namespace
{

// A listing's identifier, "<client>-<port>" as JUCE writes it.
snd_seq_addr_t addressOf(const juce::String& identifier)
{
    snd_seq_addr_t address {};
    address.client = static_cast<unsigned char>(identifier.upToFirstOccurrenceOf("-", false, false).getIntValue());
    address.port = static_cast<unsigned char>(identifier.fromFirstOccurrenceOf("-", false, false).getIntValue());
    return address;
}

// Subscriptions come and go with every port opened, and change no listing.
bool changesListing(const snd_seq_event_t& event)
{
    switch (event.type)
    {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace

AlsaPorts::AlsaPorts()
    : inputs { SND_SEQ_PORT_CAP_SUBS_READ, {} },
      outputs { SND_SEQ_PORT_CAP_SUBS_WRITE, {} }
{
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
    {
        seq = nullptr;
        return;
    }
    snd_seq_set_client_name(seq, "Flashmere port watch");
    // Neither capability to subscribe nor export: no listing shows it, and only this client connects it.
    const int port = snd_seq_create_simple_port(seq, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0 || snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0)
    {
        snd_seq_close(seq);
        seq = nullptr;
    }
}

AlsaPorts::~AlsaPorts()
{
    if (seq != nullptr)
        snd_seq_close(seq);
}

juce::Array<juce::MidiDeviceInfo> AlsaPorts::getInputs() const
{
    return seq == nullptr ? JucePorts::getInputs() : list(inputs);
}

juce::Array<juce::MidiDeviceInfo> AlsaPorts::getOutputs() const
{
    return seq == nullptr ? JucePorts::getOutputs() : list(outputs);
}

bool AlsaPorts::mayHaveChanged()
{
    if (seq == nullptr)
        return true;
    const std::lock_guard<std::mutex> guard(lock);
    readAnnouncements();
    // Counted from the last call, not from the last listing: the listings that
    // opening takes must not swallow a change that the caller has yet to list.
    const bool changed = heard != heardAtQuery || ! inputs.held.isEmpty() || ! outputs.held.isEmpty();
    heardAtQuery = heard;
    return changed;
}

juce::Array<juce::MidiDeviceInfo> AlsaPorts::list(Side& side) const
{
    const std::lock_guard<std::mutex> guard(lock);

    juce::Array<juce::MidiDeviceInfo> ports;
    juce::StringArray stillHeld;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // From the system client on, which JUCE passes over too: its timer and announcements are no MIDI.
    snd_seq_client_info_set_client(client, SND_SEQ_CLIENT_SYSTEM);
    while (snd_seq_query_next_client(seq, client) == 0)
    {
        const int clientId = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, clientId);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) == 0)
        {
            if ((snd_seq_port_info_get_capability(port) & side.capability) == 0)
                continue;
            const auto identifier = juce::String(clientId) + "-" + juce::String(snd_seq_port_info_get_port(port));
            ports.add({ snd_seq_port_info_get_name(port), identifier });
            if (side.held.contains(identifier))
                stillHeld.add(identifier);
        }
    }
    // A held port that has gone will not come free.
    side.held = stillHeld;
    return ports;
}

void AlsaPorts::readAnnouncements() const
{
    for (;;)
    {
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(seq, &event);
        if (result == -EAGAIN)
            return;
        // An overrun lost announcements, which may have been changes; the read goes on after it.
        if (result < 0 || changesListing(*event))
            ++heard;
        if (result < 0 && result != -ENOSPC)
            return;
    }
}

int AlsaPorts::subscribers(const juce::String& listed, int queryType) const
{
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    const auto root = addressOf(listed);
    snd_seq_query_subscribe_set_root(query, &root);
    snd_seq_query_subscribe_set_type(query, static_cast<snd_seq_query_subs_type_t>(queryType));
    snd_seq_query_subscribe_set_index(query, 0);

    const std::lock_guard<std::mutex> guard(lock);
    // The query answers with the number of all subscribers along with the first.
    return snd_seq_query_port_subscribers(seq, query) < 0 ? 0 : snd_seq_query_subscribe_get_num_subs(query);
}

template <typename Port>
std::unique_ptr<Port> AlsaPorts::checked(Side& side, const juce::String& listed, int queryType,
                                         const std::function<std::unique_ptr<Port>()>& open)
{
    const auto before = subscribers(listed, queryType);
    auto port = open();
    if (port == nullptr)
        return nullptr;
    // Another program's connection made meanwhile would pass for JUCE's: too unlikely to guard against.
    const bool connected = subscribers(listed, queryType) > before;
    const std::lock_guard<std::mutex> guard(lock);
    if (connected)
    {
        side.held.removeString(listed);
        return port;
    }
    side.held.addIfNotAlreadyThere(listed);
    return nullptr;
}

// Reading from the listed port, JUCE's port subscribes to it as sender; writing, as destination.
std::unique_ptr<Ports::Input> AlsaPorts::openInput(const juce::String& identifier, juce::MidiInputCallback* callback)
{
    if (seq == nullptr)
        return JucePorts::openInput(identifier, callback);
    return checked<Input>(inputs, identifier, SND_SEQ_QUERY_SUBS_READ,
                          [&] { return JucePorts::openInput(identifier, callback); });
}

std::unique_ptr<Ports::Output> AlsaPorts::openOutput(const juce::String& identifier)
{
    if (seq == nullptr)
        return JucePorts::openOutput(identifier);
    return checked<Output>(outputs, identifier, SND_SEQ_QUERY_SUBS_WRITE,
                           [&] { return JucePorts::openOutput(identifier); });
}

} // namespace midi
