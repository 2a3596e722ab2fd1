#include "AlsaPedal.h"

#include "virtual-pedal/Device.h"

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
        for (const auto& name : config.ports)
            others.push_back(std::make_unique<SeqClient>(name));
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
            const auto more = other->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        if (pedal != nullptr)
        {
            const auto more = pedal->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        poll(fds.data(), fds.size(), followMs);

        // The other pairs take everything and answer nothing.
        for (const auto& other : others)
            other->receive([](const juce::MidiMessage&) {});
        if (pedal != nullptr)
            pedal->receive([this](const juce::MidiMessage& message) { device->receive(generation, message); });

        followDevice();
    }
}

void AlsaPedal::followDevice()
{
    const auto port = device->portAt(config.ports.size());
    if (port && pedal != nullptr && port->generation == generation)
        return;
    if (! port && pedal == nullptr)
        return;

    if (auto last = disconnect())
        previous = std::move(last);
    if (! port)
        return;

    // Looked up after the port, so that a name read before a restart cannot outlive it.
    generation = port->generation;
    pedal = std::make_unique<SeqClient>(device->portNames()[config.ports.size()]);
    previous.reset();
    input = device->openInput(generation, this);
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
