// Prints, as one JSON object, the waits that an unattended update must make,
// taken from the code itself: bench.sh divides a run's time by them, and a
// changed wait changes its figures without a second copy to keep in step.

#include "downloader/Pacing.h"
#include "midi/Midi.h"

#include <iostream>

int main()
{
    const downloader::Pacing pacing;
    std::cout << "{\"packetPauseMs\":" << pacing.autoUpdatePacketPauseMs
              << ",\"restartWaitMs\":" << pacing.restartWaitMs
              << ",\"probeWaitMs\":" << midi::Midi::probeWaitMs << "}" << std::endl;
    return 0;
}
