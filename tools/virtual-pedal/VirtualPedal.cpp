/*
 * Runs a simulated pedal by pairing a shared device with one thread that delivers the device's
 * output. Ports hold the device by shared pointer, so they can outlive the pedal. In an owned
 * link, control of lifetime runs the other way: the link holds the ports, and they hold the pedal.
 */
#include "VirtualPedal.h"

#include "CombinedPorts.h"
#include "Device.h"
#include "VirtualPorts.h"

namespace virtualpedal
{

VirtualPedal::VirtualPedal(const Config& config)
    : device(std::make_shared<Device>(config)),
      delivery([device = device] {
          // Named, so that a benchmark can tell its CPU time from the updater's threads'.
          juce::Thread::setCurrentThreadName("Virtual pedal");
          // The lambda holds its own reference to the device, which is declared before the thread
          // and so exists when it starts.
          device->deliverUntilUnplugged();
      })
{
}

VirtualPedal::~VirtualPedal()
{
    // Must precede the join, which waits for the delivery call to return.
    device->unplug();
    delivery.join();
}

std::unique_ptr<midi::Ports> VirtualPedal::createPorts()
{
    return std::make_unique<VirtualPorts>(device, nullptr);
}

std::unique_ptr<midi::Ports> VirtualPedal::createOwnedPorts(const Config& config)
{
    auto pedal = std::make_unique<VirtualPedal>(config);
    // Copied before the pedal is moved from, since its pointer is null afterwards.
    auto sharedDevice = pedal->device;
    return std::make_unique<VirtualPorts>(std::move(sharedDevice), std::move(pedal));
}

std::unique_ptr<midi::Midi> VirtualPedal::createLink(const Config& config)
{
    return std::make_unique<midi::Midi>(createOwnedPorts(config));
}

std::unique_ptr<midi::Midi> VirtualPedal::createLink(const Config& config, const Config& second)
{
    std::vector<std::unique_ptr<midi::Ports>> sources;
    sources.push_back(createOwnedPorts(second));
    sources.push_back(createOwnedPorts(config));
    return std::make_unique<midi::Midi>(std::make_unique<CombinedPorts>(std::move(sources)));
}

std::vector<Transcript::Event> VirtualPedal::transcript() const
{
    return device->transcript();
}

void VirtualPedal::onPortsChanged(std::function<void()> callback)
{
    device->onPortsChanged(std::move(callback));
}

} // namespace virtualpedal
