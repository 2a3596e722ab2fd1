#include "downloader/WakeOnTime.h"

namespace downloader
{

void wakeOnTime()
{
    // Nothing to ask: JUCE sets the system timer's period to 1 ms as the
    // process starts, and waits end within it.
}

} // namespace downloader
