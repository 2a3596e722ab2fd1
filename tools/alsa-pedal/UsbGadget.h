#pragma once

#include "Endpoint.h"
#include "RawMidi.h"

#include <memory>
#include <string>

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
    // Makes the gadget, not yet plugged in, with configfs and the device
    // controllers found under sys (the tests give a folder of their own), for
    // the controller at that place in their sorted names: each pedal on the
    // machine has its own, and a gadget name and card id of its own.
    // Throws std::runtime_error when configfs or that controller is missing,
    // or the gadget cannot be made.
    explicit UsbGadget(const juce::File& sys = juce::File("/sys"), int controllerIndex = 0);
    // Unplugs it and removes the gadget, every step whatever the one before
    // did; never throws: what it could not undo goes to stderr.
    ~UsbGadget() override;

    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    Endpoint& plugIn(const juce::String& name) override;
    // Throws std::runtime_error when the gadget is bound and cannot be unbound.
    void unplug() override;

private:
    // Unbinds and removes the gadget; returns what failed, a line each (empty when all went).
    std::string remove();

    juce::String cardId;      // of the gadget's own side, by which its raw MIDI device is found
    juce::File gadget;        // its configfs folder
    juce::String controller;  // the device controller it binds to
    std::unique_ptr<RawMidi> midi;
};

} // namespace alsapedal
