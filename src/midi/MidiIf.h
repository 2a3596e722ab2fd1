#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

// The link to the pedal as the downloader uses it.
class MidiIf
{
public:
    virtual ~MidiIf() = default;

    // Probes every input/output pair that shares a name; true leaves the answering pair open.
    virtual bool findDevice(int modelId) = 0;
    // Closes the found ports; the name becomes empty.
    virtual void close() = 0;
    virtual void getDeviceName(juce::String& name) = 0;
    // Sends the request and waits up to ticks x 10 ms for a reply; the data
    // bytes of the first reply go to reply, whatever follows it.
    virtual bool sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                                int ticks) = 0;
    // Sends a run starting with F0 unchanged, frames any other run as SysEx;
    // false when nothing was sent (no pedal found, or cancelled).
    virtual bool sendBytes(const juce::Array<juce::uint8>& bytes) = 0;
    // From any thread, for good: a wait in findDevice or sendAndReceive ends at
    // once, and the call returns false, as do every later one's, which open
    // and send nothing.
    virtual void cancel() = 0;
};

} // namespace midi
