#pragma once

#include "MidiIf.h"
#include "Ports.h"

#include <atomic>
#include <memory>
#include <vector>

namespace midi
{

// The link to the pedal: finds it by probing every pair of an input and an
// output that share a name, keeps the answering pair open, and exchanges
// SysEx messages with it. It keeps the last listing it took, so that it can
// tell a watcher what changed and stop sending to a pair that has gone. The
// input callback runs on the MIDI input thread; everything else on the
// caller's thread, one call at a time.
class Midi final : public juce::MidiInputCallback, public MidiIf
{
public:
    // On the operating system's MIDI ports.
    Midi();
    explicit Midi(std::unique_ptr<Ports> ports);
    ~Midi() override;

    Found findDevice(int modelId, const Search& search = {}) override;
    void close() override;
    void getDeviceName(juce::String& name) override;
    juce::StringArray otherPairs() override;
    bool listingChanged() override;
    bool isConnected() override;
    bool sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                        int replyWithinMs) override;
    bool sendBytes(const juce::Array<juce::uint8>& bytes) override;
    void cancel() override;

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // How long the search waits for each pair's acknowledgement; a later one does not count.
    static constexpr int probeWaitMs = 300;

    struct Pair
    {
        juce::MidiDeviceInfo input, output;
    };

private:
    static constexpr int tickMs = 10;        // between two looks for a reply

    enum class Probe { answered, silent, held, cancelled };

    // The pairs of the last listing, those of a pedal in boot mode first.
    std::vector<Pair> pairsToProbe() const;
    // Opens the pair and sends it the probe; an answer leaves it open.
    Probe probe(const Pair& pair, juce::uint8 model);
    bool open(const Pair& pair);
    // Keeps a listing; a pair that left it is no longer known as probed in vain.
    void remember(juce::Array<juce::MidiDeviceInfo> inputs, juce::Array<juce::MidiDeviceInfo> outputs);
    // A new listing when the ports say it may have changed.
    void refreshListing();
    bool awaitReply(juce::Array<juce::uint8>& reply, double deadlineMs);
    bool isCancelled() const;

    std::unique_ptr<Ports> ports;

    std::atomic<int> modelId { 0 };
    std::atomic<bool> deviceFound { false };
    // Signalled once, by cancel; every wait of the link is on it.
    juce::WaitableEvent cancelled { true };
    // Set with it and read before every send, where a look at the event would cost system calls.
    std::atomic<bool> cancelRequested { false };
    // The flag and the buffer change together, under the lock, so that the
    // flag never stands for a buffer that was emptied after it was set. The
    // buffer holds the first reply to the request and nothing else.
    juce::CriticalSection replyLock;
    bool awaitingReply = false;
    bool replyReceived = false;
    juce::Array<juce::uint8> replyBuffer;
    juce::String deviceName;
    std::unique_ptr<Ports::Input> midiInput;
    std::unique_ptr<Ports::Output> midiOutput;
    // The open pair as it was listed.
    Pair openPair;

    juce::Array<juce::MidiDeviceInfo> listedInputs, listedOutputs;
    bool changedSinceLook = false;
    // The pairs that did not answer and have stayed listed since.
    juce::StringArray probedInVain;
};

} // namespace midi
