#include "AlsaPedal.h"

#include <poll.h>

namespace alsapedal
{

namespace
{

// How often the device's state is looked at when nothing arrives: a restart
// shows on the sequencer within this.
constexpr int followMs = 2;

} // namespace

AlsaPedal::AlsaPedal(const virtualpedal::Config& configToUse)
    : config(configToUse),
      device(std::make_shared<virtualpedal::Device>(config)),
      delivery([device = device] { device->deliverUntilUnplugged(); })
{
    try
    {
        for (const auto& listed : device->ports())
        {
            const auto port = device->portFor(listed.identifier);
            if (port && port->kind != virtualpedal::Device::Port::Kind::pedal)
                others.push_back({ std::make_unique<SeqClient>(listed.name),
                                   port->kind == virtualpedal::Device::Port::Kind::through });
        }
        followDevice();
    }
    catch (...)
    {
        device->unplug();
        delivery.join();
        throw;
    }
}

AlsaPedal::~AlsaPedal()
{
    disconnect();
    device->unplug();
    delivery.join();
}

void AlsaPedal::run(const std::atomic<bool>& stop)
{
    while (! stop)
    {
        std::vector<pollfd> fds;
        for (const auto& other : others)
        {
            const auto more = other.client->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        if (pedal != nullptr)
        {
            const auto more = pedal->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        poll(fds.data(), fds.size(), followMs);

        // A through pair echoes everything at once; the others take everything and answer nothing.
        for (const auto& other : others)
            other.client->receive([&other](const juce::MidiMessage& message) {
                if (other.echoes)
                    other.client->send(message);
            });
        if (pedal != nullptr)
            pedal->receive([this](const juce::MidiMessage& message) { device->receive(connection, message); });

        followDevice();
    }
}

void AlsaPedal::followDevice()
{
    using Kind = virtualpedal::Device::Port::Kind;

    // The pedal's port and its name, from one listing.
    std::optional<virtualpedal::Device::Port> port;
    juce::String name;
    for (const auto& listed : device->ports())
    {
        if (const auto found = device->portFor(listed.identifier); found && found->kind == Kind::pedal)
        {
            port = found;
            name = listed.name;
        }
    }

    if (port && pedal != nullptr && *port == connection)
        return;
    if (! port && pedal == nullptr)
        return;

    if (auto last = disconnect())
        previous = std::move(last);
    if (! port)
        return;

    connection = *port;
    pedal = std::make_unique<SeqClient>(name);
    previous.reset();
    input = device->openInput(connection, this);
    device->startInput(*input);
}

std::unique_ptr<SeqClient> AlsaPedal::disconnect()
{
    // Closing the input first waits for an answer being sent on the client.
    if (input)
        device->closeInput(*input);
    input.reset();
    if (pedal != nullptr)
        pedal->removePort();
    return std::move(pedal);
}

void AlsaPedal::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    pedal->send(message);
}

} // namespace alsapedal
