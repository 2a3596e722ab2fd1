/*
 * Adapts the shared device to the MIDI port interface. Listing, opening and change checks are
 * forwarded to the device, and each opened input or output holds its own reference to it. An
 * opened port therefore stays usable after the ports object that made it is destroyed.
 */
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
    // The device member is declared before the id, so it is already set when the id's initialiser
    // calls it; the parameter has been moved from by then.
    VirtualInput(std::shared_ptr<Device> pedal, const Device::Port& port, juce::MidiInputCallback* callback)
        : device(std::move(pedal)), id(device->openInput(port, callback))
    {
    }

    ~VirtualInput() override { device->closeInput(id); }

    void start() override { device->startInput(id); }

private:
    std::shared_ptr<Device> device;
    int id;
};

class VirtualOutput final : public midi::Ports::Output
{
public:
    VirtualOutput(std::shared_ptr<Device> pedal, const Device::Port& port) : device(std::move(pedal)), port(port) {}

    void sendMessageNow(const juce::MidiMessage& message) override { device->receive(port, message); }

private:
    std::shared_ptr<Device> device;
    Device::Port port;
};

} // namespace

VirtualPorts::VirtualPorts(std::shared_ptr<Device> sharedDevice, std::unique_ptr<VirtualPedal> ownedPedal)
    : device(std::move(sharedDevice)), owner(std::move(ownedPedal))
{
}

// Defined here because destroying the owner needs the complete pedal type, which the header only
// declares.
VirtualPorts::~VirtualPorts() = default;

juce::Array<juce::MidiDeviceInfo> VirtualPorts::getInputs() const
{
    return device->ports();
}

juce::Array<juce::MidiDeviceInfo> VirtualPorts::getOutputs() const
{
    return device->ports();
}

bool VirtualPorts::mayHaveChanged()
{
    const auto now = static_cast<std::int64_t>(device->changeCount());
    // Stores the new count and compares the old in one atomic step. With a count of 0, the first
    // call sees -1 and returns true, the next returns false; three changes before another call
    // give a single true.
    return changesSeen.exchange(now) != now;
}

std::unique_ptr<midi::Ports::Input> VirtualPorts::openInput(const juce::String& identifier,
                                                            juce::MidiInputCallback* callback)
{
    const auto port = device->portFor(identifier);
    // An identifier the device has no port for yields null, not an exception.
    if (! port)
        return nullptr;
    return std::make_unique<VirtualInput>(device, *port, callback);
}

std::unique_ptr<midi::Ports::Output> VirtualPorts::openOutput(const juce::String& identifier)
{
    const auto port = device->portFor(identifier);
    if (! port)
        return nullptr;
    return std::make_unique<VirtualOutput>(device, *port);
}

} // namespace virtualpedal
