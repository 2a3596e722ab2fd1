#pragma once

#include "Ports.h"

#include <memory>

namespace midi
{

// The operating system's MIDI ports, served as well as this platform allows;
// each platform's room defines it.
std::unique_ptr<Ports> createSystemPorts();

} // namespace midi
