#pragma once

#include "Endpoint.h"
#include "PortBridge.h"
#include "SeqClient.h"

#include "virtual-pedal/Config.h"
#include "virtual-pedal/VirtualPedal.h"

#include <atomic>
#include <memory>
#include <vector>

namespace alsapedal
{

// The virtual pedal's device model served on the machine's MIDI: its own port
// pair on the medium given (the sequencer, or a USB gadget), which follows the
// model as it vanishes at a restart and comes back; the other pairs, through
// pair included, as clients of the sequencer. Every behaviour is the model's:
// this only moves messages between it and the endpoints.
class AlsaPedal
{
public:
    // Throws std::runtime_error when the sequencer or the medium cannot be opened.
    AlsaPedal(const virtualpedal::Config& config, std::unique_ptr<PedalMedium> medium);
    // The pedal's ports vanish and its thread has ended when this returns.
    ~AlsaPedal();

    AlsaPedal(const AlsaPedal&) = delete;
    AlsaPedal& operator=(const AlsaPedal&) = delete;

    // Serves the ports until stop is set, which it looks at every 100 ms.
    void run(const std::atomic<bool>& stop);

private:
    // Makes the pedal's pair on the medium match what the model lists.
    void followPedal();
    void unplugPedal();

    // The model lists the through pair and the others first, always; the pedal's pair after them.
    const int fixedPairs;
    virtualpedal::VirtualPedal pedal;
    std::unique_ptr<midi::Ports> ports;
    // Written when the model's listing changes, so that the loop follows it at once.
    int wakeRead = -1;
    int wakeWrite = -1;

    struct Other
    {
        std::unique_ptr<SeqClient> client;
        std::unique_ptr<PortBridge> bridge;
    };
    std::vector<Other> others;

    std::unique_ptr<PedalMedium> medium;
    Endpoint* pedalEndpoint = nullptr;        // while plugged in
    std::unique_ptr<PortBridge> pedalBridge;  // to the model's current connection
    juce::String connection;                  // its identifier
};

} // namespace alsapedal
