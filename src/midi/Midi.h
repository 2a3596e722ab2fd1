#pragma once

#include "MidiIf.h"
#include "Ports.h"

#include <atomic>
#include <memory>

namespace midi
{

// The link to the pedal: finds it by probing every pair of an input and an
// output that share a name, keeps the answering pair open, and exchanges
// SysEx messages with it. The input callback runs on the MIDI input thread;
// everything else on the caller's thread, one call at a time.
class Midi final : public juce::MidiInputCallback, public MidiIf
{
public:
    // On the operating system's MIDI ports.
    Midi();
    explicit Midi(std::unique_ptr<Ports> ports);
    ~Midi() override;

    bool findDevice(int modelId) override;
    void close() override;
    void getDeviceName(juce::String& name) override;
    bool sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                        int ticks) override;
    bool sendBytes(const juce::Array<juce::uint8>& bytes) override;
    void cancel() override;

    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;

    // How long the search waits for each pair's acknowledgement; a later one does not count.
    static constexpr int probeWaitMs = 300;

private:
    static constexpr int tickMs = 10;        // between two looks for a reply
    bool awaitReply(juce::Array<juce::uint8>& reply, int ticks);
    bool isCancelled() const;

    std::unique_ptr<Ports> ports;

    std::atomic<int> modelId { 0 };
    std::atomic<bool> deviceFound { false };
    // Signalled once, by cancel; every wait of the link is on it.
    juce::WaitableEvent cancelled { true };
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
};

} // namespace midi
