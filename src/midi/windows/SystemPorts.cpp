#include "WinMMPorts.h"
#include "midi/SystemPorts.h"

namespace midi
{

// JUCE's Windows ports already tell a port that another program holds: it does not open.
std::unique_ptr<Ports> createSystemPorts()
{
    return std::make_unique<WinMMPorts>();
}

} // namespace midi
