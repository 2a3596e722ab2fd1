#pragma once

#include "SeqClient.h"

#include "virtual-pedal/Config.h"
#include "virtual-pedal/Device.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace alsapedal
{

// The virtual pedal's device model served on the ALSA sequencer: its port
// pair is a client of the sequencer that vanishes at a restart and comes back
// as a new client; the other port pairs are clients that never answer, and a
// through pair one that echoes.
class AlsaPedal : private juce::MidiInputCallback
{
public:
    // Throws std::runtime_error when the sequencer cannot be opened.
    explicit AlsaPedal(const virtualpedal::Config& config);
    // The pedal's ports vanish and its thread has ended when this returns.
    ~AlsaPedal() override;

    // Serves the ports until stop is set; polls it at least every few milliseconds.
    void run(const std::atomic<bool>& stop);

private:
    // What the device sends, to the pedal's current client.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override;

    // Follows the device: its port vanishes when it is gone and appears anew when it is back.
    void followDevice();
    // Returns the pedal's client, its port gone, or null when there was none.
    std::unique_ptr<SeqClient> disconnect();

    const virtualpedal::Config config;
    std::shared_ptr<virtualpedal::Device> device;
    std::thread delivery;

    struct Other
    {
        std::unique_ptr<SeqClient> client;
        bool echoes = false;  // a through pair
    };
    std::vector<Other> others;
    std::unique_ptr<SeqClient> pedal;  // while the device is plugged in
    // The last one, without its port, kept open while the device is gone so that
    // the sequencer gives the next one another client number, as it does a device plugged in again.
    std::unique_ptr<SeqClient> previous;
    virtualpedal::Device::Port connection;  // of the pedal's client
    std::optional<int> input;  // the device's answers reach the pedal's client through it
};

} // namespace alsapedal
