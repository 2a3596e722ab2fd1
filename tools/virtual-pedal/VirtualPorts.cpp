#include "VirtualPorts.h"

#include "Device.h"
#include "VirtualPedal.h"

namespace virtualpedal
{

namespace
{

class VirtualInput final : public midi::Ports::Input
{
public:
    // Only an input on the pedal's port is connected; the others never deliver.
    VirtualInput(std::shared_ptr<Device> pedal, std::optional<int> generation, juce::MidiInputCallback* callback)
        : device(std::move(pedal))
    {
        if (generation)
            id = device->openInput(*generation, callback);
    }

    ~VirtualInput() override
    {
        if (id)
            device->closeInput(*id);
    }

    void start() override
    {
        if (id)
            device->startInput(*id);
    }

private:
    std::shared_ptr<Device> device;
    std::optional<int> id;
};

class VirtualOutput final : public midi::Ports::Output
{
public:
    VirtualOutput(std::shared_ptr<Device> pedal, std::optional<int> generation)
        : device(std::move(pedal)), generation(generation)
    {
    }

    void sendMessageNow(const juce::MidiMessage& message) override
    {
        if (generation)
            device->receive(*generation, message);
    }

private:
    std::shared_ptr<Device> device;
    std::optional<int> generation;
};

// The pedal's connection behind a port, or nothing for another pair.
std::optional<int> pedalGeneration(const Device::Port& port)
{
    return port.pedal ? std::optional<int>(port.generation) : std::nullopt;
}

} // namespace

VirtualPorts::VirtualPorts(std::shared_ptr<Device> sharedDevice, std::unique_ptr<VirtualPedal> ownedPedal)
    : device(std::move(sharedDevice)), owner(std::move(ownedPedal))
{
}

VirtualPorts::~VirtualPorts() = default;

juce::StringArray VirtualPorts::getInputNames() const
{
    return device->portNames();
}

juce::StringArray VirtualPorts::getOutputNames() const
{
    return device->portNames();
}

std::unique_ptr<midi::Ports::Input> VirtualPorts::openInput(int index, juce::MidiInputCallback* callback)
{
    const auto port = device->portAt(index);
    if (! port)
        return nullptr;
    return std::make_unique<VirtualInput>(device, pedalGeneration(*port), callback);
}

std::unique_ptr<midi::Ports::Output> VirtualPorts::openOutput(int index)
{
    const auto port = device->portAt(index);
    if (! port)
        return nullptr;
    return std::make_unique<VirtualOutput>(device, pedalGeneration(*port));
}

} // namespace virtualpedal
