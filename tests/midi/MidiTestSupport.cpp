/*
 * Converts between JUCE's byte containers and plain byte vectors, looks ports up by name, and
 * polls for results that other threads produce. Elapsed time comes from JUCE's high-resolution
 * millisecond counter, and the transcript reader is built on the polling.
 */
#include "MidiTestSupport.h"

namespace midi_testing
{

Bytes bytesOf(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

Bytes bytesOf(const juce::Array<juce::uint8>& bytes)
{
    return { bytes.begin(), bytes.end() };
}

juce::Array<juce::uint8> arrayOf(const Bytes& bytes)
{
    return { bytes.data(), static_cast<int>(bytes.size()) };
}

juce::StringArray namesOf(const juce::Array<juce::MidiDeviceInfo>& ports)
{
    juce::StringArray names;
    for (const auto& port : ports)
        names.add(port.name);
    return names;
}

std::optional<juce::MidiDeviceInfo> portNamed(const juce::Array<juce::MidiDeviceInfo>& ports, const juce::String& name)
{
    for (const auto& port : ports)
        if (port.name == name)
            return port;
    return std::nullopt;
}

double millisecondsSince(double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The condition is checked before the time, so one that already holds succeeds even with a
    // timeout of 0.
    while (! condition())
    {
        if (millisecondsSince(start) > timeoutMs)
            return false;
        juce::Thread::sleep(2);
    }
    return true;
}

std::vector<virtualpedal::Transcript::Event> transcriptOf(const virtualpedal::VirtualPedal& pedal, size_t events)
{
    // The result is ignored: after a timeout the caller gets the shorter transcript, and its own
    // assertions have to notice.
    waitUntil([&] { return pedal.transcript().size() >= events; });
    return pedal.transcript();
}

} // namespace midi_testing
