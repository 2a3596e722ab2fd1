#include "MessageAssembler.h"

#include "protocol/Protocol.h"

namespace alsapedal
{

void MessageAssembler::feed(const juce::uint8* bytes, size_t size,
                            const std::function<void(const juce::MidiMessage&)>& callback)
{
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = bytes[i];
        if (byte >= 0xF8)
        {
            callback(juce::MidiMessage(&byte, 1));
            continue;
        }
        if (byte == protocol::sysExStart)
        {
            sysEx.reset();
            sysEx.append(&byte, 1);
            inSysEx = true;
            expected = 0;
            continue;
        }
        if (inSysEx)
        {
            if (protocol::isDataByte(byte) || byte == protocol::sysExEnd)
                sysEx.append(&byte, 1);
            if (protocol::isDataByte(byte))
                continue;
            // F7 ends it; any other status cuts it off, and a message cut off is lost.
            inSysEx = false;
            if (byte == protocol::sysExEnd)
            {
                callback(juce::MidiMessage(sysEx.getData(), static_cast<int>(sysEx.getSize())));
                continue;
            }
        }

        if (byte >= 0x80)
        {
            message[0] = byte;
            have = 1;
            expected = juce::MidiMessage::getMessageLengthFromFirstByte(byte);
        }
        else if (expected > 1)
        {
            if (have == 0)
                have = 1;  // running status: the last status byte is still in message[0]
            message[have++] = byte;
        }
        else
            continue;  // a data byte with no status to belong to

        if (have == expected)
        {
            callback(juce::MidiMessage(message, expected));
            have = 0;
            // System common messages leave no status to run on.
            if (message[0] >= 0xF0)
                expected = 0;
        }
    }
}

} // namespace alsapedal
