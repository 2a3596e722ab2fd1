#pragma once

#include <juce_core/juce_core.h>

namespace midi
{

// What a search came to.
enum class Found
{
    pedal,          // a pair answered; it is open
    nothing,        // no pair answered
    held,           // none answered, and a pair with the pedal's name could not be opened
    severalPedals,  // more than one pair answered a whole search; none is open
    noMidi,         // this computer has no MIDI system: nothing could be listed
};

// Which pairs a search probes. Pairs that a pedal in boot mode names are
// probed first, then the others in the order listed.
struct Search
{
    // Input identifiers of pairs passed over.
    juce::StringArray skip;
    // Passes over the pairs probed in vain before that have stayed listed since.
    bool onlyUnprobed = false;
    // Probes every pair instead of stopping at the first that answers, so
    // that a second one that answers is known.
    bool whole = false;
};

// The link to the pedal as the downloader uses it.
class MidiIf
{
public:
    virtual ~MidiIf() = default;

    // Probes every input/output pair that shares a name, as the search says;
    // a pedal found leaves its pair open. Closes whatever was open first.
    virtual Found findDevice(int modelId, const Search& search = {}) = 0;
    // Closes the found ports; the name becomes empty.
    virtual void close() = 0;
    // The open pair's name; after a search that found the pedal held, the held pair's.
    virtual void getDeviceName(juce::String& name) = 0;
    // Input identifiers of the pairs listed now, but the open one.
    virtual juce::StringArray otherPairs() = 0;
    // True once after the listing changed; cheap while the ports can tell that it has not.
    virtual bool listingChanged() = 0;
    // True while a pair is open and still listed.
    virtual bool isConnected() = 0;
    // Sends the request and waits for a reply until that many ms after the
    // send, by the clock, however late a busy machine wakes the wait; the
    // data bytes of the first reply go to reply, whatever follows it.
    virtual bool sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                                int replyWithinMs) = 0;
    // Sends a run starting with F0 unchanged, frames any other run as SysEx;
    // false when nothing was sent: no pedal found, its pair gone (the link is
    // then closed), or cancelled.
    virtual bool sendBytes(const juce::Array<juce::uint8>& bytes) = 0;
    // From any thread, for good: a wait in findDevice or sendAndReceive ends at
    // once, and the call finds nothing or returns false, as does every later
    // one, which opens and sends nothing.
    virtual void cancel() = 0;
};

} // namespace midi
