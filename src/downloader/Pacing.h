#pragma once

namespace downloader
{

// The pauses that pace an update. The pedal is never asked whether it is ready,
// so these values are what keeps it from losing data: production uses the
// defaults and nothing else; only unit tests shorten them.
struct Pacing
{
    int startWaitTicks = 40;            // interactive: ticks after the first packet
    int startWaitTickMs = 500;
    int interactivePacketPauseMs = 50;  // after each later packet
    int autoUpdatePacketPauseMs = 40;
    int restartWaitMs = 2500;           // before each search for the restarted pedal
    int svnReplyMs = 200;               // after the query was sent, by the clock
};

} // namespace downloader
