// The virtual pedal on the ALSA sequencer, for trying the real updater without
// a pedal and for the tests that run it against the kernel's MIDI stack; with
// --usb its own port pair is a USB gadget instead. Configured like the virtual
// pedal (VIRTUAL_PEDAL, VIRTUAL_PEDAL_LOG); runs until SIGTERM or SIGINT.

#include "AlsaPedal.h"
#include "SeqMedium.h"
#include "UsbGadget.h"

#include <csignal>
#include <iostream>

namespace
{

std::atomic<bool> stopRequested { false };

extern "C" void requestStop(int)
{
    stopRequested = true;
}

} // namespace

int main(int argc, char* argv[])
{
    // --usb=N: the pedal on the Nth device controller, so that several pedals can be plugged in at once.
    const juce::String mode = argc > 1 ? argv[1] : "";
    const bool usb = mode == "--usb" || mode.startsWith("--usb=");
    const juce::String controller = mode.fromFirstOccurrenceOf("--usb=", false, false);
    if (argc > 2 || (mode.isNotEmpty() && ! usb)
        || (mode.startsWith("--usb=") && (! controller.containsOnly("0123456789") || controller.getIntValue() < 1)))
    {
        std::cerr << "usage: flashmere-alsa-pedal [--usb[=CONTROLLER]]  (CONTROLLER from 1)" << std::endl;
        return 2;
    }

    juce::String error;
    const auto config = virtualpedal::Config::fromEnvironment(error);
    if (! config)
    {
        std::cerr << "flashmere-alsa-pedal: " << virtualpedal::Config::configVariable << ": " << error << std::endl;
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    try
    {
        std::unique_ptr<alsapedal::PedalMedium> medium;
        if (usb)
            medium = std::make_unique<alsapedal::UsbGadget>(juce::File("/sys"),
                                                            controller.isEmpty() ? 0 : controller.getIntValue() - 1);
        else
            medium = std::make_unique<alsapedal::SeqMedium>();
        alsapedal::AlsaPedal pedal(*config, std::move(medium));
        pedal.run(stopRequested);
    }
    catch (const std::exception& e)
    {
        std::cerr << "flashmere-alsa-pedal: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
