/*
 * Supplies the ALSA ports; each call makes a separate object that the caller owns.
 */
#include "AlsaPorts.h"
#include "midi/SystemPorts.h"

namespace midi
{

std::unique_ptr<Ports> createSystemPorts()
{
    return std::make_unique<AlsaPorts>();
}

} // namespace midi
