#include "VirtualPedal.h"

#include "Device.h"
#include "VirtualPorts.h"

namespace virtualpedal
{

VirtualPedal::VirtualPedal(const Config& config)
    : device(std::make_shared<Device>(config)),
      delivery([device = device] { device->deliverUntilUnplugged(); })
{
}

VirtualPedal::~VirtualPedal()
{
    device->unplug();
    delivery.join();
}

std::unique_ptr<midi::Ports> VirtualPedal::createPorts()
{
    return std::make_unique<VirtualPorts>(device, nullptr);
}

std::unique_ptr<midi::Midi> VirtualPedal::createLink(const Config& config)
{
    auto pedal = std::make_unique<VirtualPedal>(config);
    auto sharedDevice = pedal->device;
    return std::make_unique<midi::Midi>(std::make_unique<VirtualPorts>(std::move(sharedDevice), std::move(pedal)));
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
