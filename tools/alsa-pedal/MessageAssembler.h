#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace alsapedal
{

// Whole MIDI messages from a raw byte stream that arrives in pieces of any
// size: SysEx from F0 to F7, channel messages with running status, and
// real-time bytes, which may come even inside a SysEx, on their own.
class MessageAssembler
{
public:
    void feed(const juce::uint8* bytes, size_t size, const std::function<void(const juce::MidiMessage&)>& callback);

private:
    juce::MemoryBlock sysEx;  // so far, while inSysEx
    bool inSysEx = false;
    juce::uint8 message[3] {};
    int have = 0;      // bytes of message so far
    int expected = 0;  // its whole length; 0 with no status to run on
};

} // namespace alsapedal
