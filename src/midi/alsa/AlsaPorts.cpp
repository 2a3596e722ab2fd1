#include "AlsaPorts.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace midi
{

namespace
{

constexpr const char* departuresMark = "#";

// JUCE's identifier of a port, "<client>-<port>".
juce::String juceIdentifier(int client, int port)
{
    return juce::String(client) + "-" + juce::String(port);
}

// JUCE's identifier of a listed one.
juce::String juceIdentifierOf(const juce::String& listed)
{
    return listed.upToFirstOccurrenceOf(departuresMark, false, false);
}

snd_seq_addr_t addressOf(const juce::String& listed)
{
    const auto identifier = juceIdentifierOf(listed);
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

// ALSA writes each failure to standard error, and the program tells a missing sequencer once, in its own words.
void quiet(const char*, int, const char*, int, const char*, ...) {}

} // namespace

AlsaPorts::AlsaPorts()
    : inputs { SND_SEQ_PORT_CAP_SUBS_READ, {} },
      outputs { SND_SEQ_PORT_CAP_SUBS_WRITE, {} }
{
    connect();
}

bool AlsaPorts::connect()
{
    snd_lib_error_set_handler(quiet);
    const bool opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) >= 0;
    snd_lib_error_set_handler(nullptr);
    if (! opened)
    {
        seq = nullptr;
        return false;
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
    return seq != nullptr;
}

AlsaPorts::~AlsaPorts()
{
    if (seq != nullptr)
        snd_seq_close(seq);
}

juce::Array<juce::MidiDeviceInfo> AlsaPorts::getInputs() const
{
    return list(inputs);
}

juce::Array<juce::MidiDeviceInfo> AlsaPorts::getOutputs() const
{
    return list(outputs);
}

bool AlsaPorts::available()
{
    const std::lock_guard<std::mutex> guard(lock);
    return seq != nullptr;
}

bool AlsaPorts::mayHaveChanged()
{
    const std::lock_guard<std::mutex> guard(lock);
    // Without the sequencer nothing is listed until its driver is loaded, which a look sees.
    if (seq == nullptr)
        return connect();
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
    if (seq == nullptr)
        return {};
    // Departures first, so that a port that has come back is listed as the new one it is.
    readAnnouncements();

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
            const auto identifier = identifierAt(clientId, snd_seq_port_info_get_port(port));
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
        if (result == -ENOSPC)
            ++announcementsLost;
        else if (result < 0)
            return;
        else if (event->type == SND_SEQ_EVENT_PORT_EXIT)
            ++portsGone[juceIdentifier(event->data.addr.client, event->data.addr.port)];
        else if (event->type == SND_SEQ_EVENT_CLIENT_EXIT)
            ++clientsGone[event->data.addr.client];
    }
}

juce::String AlsaPorts::identifierAt(int client, int port) const
{
    const auto identifier = juceIdentifier(client, port);
    long departures = announcementsLost;
    if (const auto gone = portsGone.find(identifier); gone != portsGone.end())
        departures += gone->second;
    if (const auto gone = clientsGone.find(client); gone != clientsGone.end())
        departures += gone->second;
    // A port that never left is listed as JUCE lists it.
    return departures == 0 ? identifier : identifier + departuresMark + juce::String(departures);
}

bool AlsaPorts::namesAPortNow(const juce::String& listed) const
{
    const auto address = addressOf(listed);
    const std::lock_guard<std::mutex> guard(lock);
    if (seq == nullptr)
        return false;
    readAnnouncements();
    return listed == identifierAt(address.client, address.port);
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
    if (! namesAPortNow(identifier))
        return nullptr;
    return checked<Input>(inputs, identifier, SND_SEQ_QUERY_SUBS_READ,
                          [&] { return openJuceInput(juceIdentifierOf(identifier), callback); });
}

std::unique_ptr<Ports::Output> AlsaPorts::openOutput(const juce::String& identifier)
{
    if (! namesAPortNow(identifier))
        return nullptr;
    return checked<Output>(outputs, identifier, SND_SEQ_QUERY_SUBS_WRITE,
                           [&] { return openJuceOutput(juceIdentifierOf(identifier)); });
}

} // namespace midi
