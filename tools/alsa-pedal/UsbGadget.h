#pragma once

#include "Endpoint.h"
#include "RawMidi.h"

#include <memory>

namespace alsapedal
{

// The pedal's pair as a USB-MIDI device: a gadget of the kernel's USB gadget
// framework (configfs) on the machine's device controller, which a host side
// on the same machine (the dummy controller) enumerates as a sound card named
// after the product string. Plugging in binds the gadget to the controller and
// unplugging unbinds it, a real disconnect for the host. The gadget's own side
// is a sound card whose raw MIDI device carries what the host sends and answers.
class UsbGadget final : public PedalMedium
{
public:
    // Makes the gadget, not yet plugged in. Throws std::runtime_error when
    // configfs or a device controller is missing, or the gadget cannot be made.
    UsbGadget();
    // Unplugs it and removes the gadget.
    ~UsbGadget() override;

    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    Endpoint& plugIn(const juce::String& name) override;
    void unplug() override;

private:
    void remove();

    juce::String controller;  // the device controller it binds to
    bool bound = false;
    std::unique_ptr<RawMidi> midi;
};

} // namespace alsapedal
