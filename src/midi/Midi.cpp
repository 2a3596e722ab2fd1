#include "Midi.h"

#include "SystemPorts.h"
#include "protocol/Protocol.h"

namespace midi
{

namespace
{

juce::MidiMessage sysEx(const juce::Array<juce::uint8>& dataBytes)
{
    const auto wire = protocol::frame(dataBytes);
    return { wire.getRawDataPointer(), wire.size() };
}

juce::uint8 lowByte(int value)
{
    return static_cast<juce::uint8>(value & 0xFF);
}

} // namespace

Midi::Midi() : Midi(createSystemPorts()) {}

Midi::Midi(std::unique_ptr<Ports> portsToUse) : ports(std::move(portsToUse)) {}

Midi::~Midi()
{
    close();
}

bool Midi::findDevice(int newModelId)
{
    // Whatever is still open goes first, so that no callback reads modelId while it changes.
    close();
    modelId.store(newModelId);

    // The pairs are opened from this one listing, so that a port that changes
    // places or vanishes meanwhile is never confused with another.
    const auto inputs = ports->getInputs();
    const auto outputs = ports->getOutputs();

    for (const auto& input : inputs)
    {
        for (const auto& output : outputs)
        {
            if (input.name.compare(output.name) != 0)
                continue;
            // After a cancel no port is opened and no probe leaves.
            if (isCancelled())
                return false;

            // A port that cannot be opened (another program may hold it, or it
            // has gone since the listing) passes the pair over.
            midiInput = ports->openInput(input.identifier, this);
            if (midiInput == nullptr)
                continue;
            midiInput->start();

            midiOutput = ports->openOutput(output.identifier);
            if (midiOutput == nullptr)
            {
                close();
                continue;
            }

            midiOutput->sendMessageNow(sysEx(protocol::header(lowByte(newModelId), protocol::probeCommand)));
            if (cancelled.wait(probeWaitMs))
            {
                close();
                return false;
            }

            if (deviceFound.load(std::memory_order_acquire))
            {
                deviceName = input.name;
                return true;
            }
            close();
        }
    }
    return false;
}

void Midi::close()
{
    deviceName.clear();
    midiInput.reset();
    midiOutput.reset();
    deviceFound.store(false, std::memory_order_release);
}

void Midi::getDeviceName(juce::String& name)
{
    name = deviceName;
}

bool Midi::sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply, int ticks)
{
    if (midiInput == nullptr || midiOutput == nullptr || isCancelled())
        return false;

    {
        const juce::ScopedLock lock(replyLock);
        replyReceived = false;
        replyBuffer.clearQuick();
        awaitingReply = true;
    }

    const bool replied = sendBytes(request) && awaitReply(reply, ticks);

    const juce::ScopedLock lock(replyLock);
    awaitingReply = false;
    return replied;
}

bool Midi::awaitReply(juce::Array<juce::uint8>& reply, int ticks)
{
    for (int tick = 0; tick < ticks; ++tick)
    {
        {
            const juce::ScopedLock lock(replyLock);
            if (replyReceived)
            {
                reply = replyBuffer;
                return true;
            }
        }
        if (cancelled.wait(tickMs))
            return false;
    }
    return false;
}

bool Midi::sendBytes(const juce::Array<juce::uint8>& bytes)
{
    if (midiInput == nullptr || midiOutput == nullptr || isCancelled())
        return false;

    if (! bytes.isEmpty() && bytes.getFirst() == protocol::sysExStart)
        midiOutput->sendMessageNow(juce::MidiMessage(bytes.getRawDataPointer(), bytes.size(), 0.0));
    else
        midiOutput->sendMessageNow(sysEx(bytes));
    return true;
}

void Midi::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    if (! message.isSysEx())
        return;

    // A message too short to carry a command byte is ignored, so nothing reads past its end.
    const int size = message.getSysExDataSize();
    const auto* data = message.getSysExData();
    const auto command = protocol::commandOf(data, size, lowByte(modelId.load()));
    if (! command)
        return;

    if (*command == protocol::probeAckCommand)
    {
        deviceFound.store(true, std::memory_order_release);
        return;
    }

    // Only a request that waits takes a reply, and only the first one: a
    // number is read from one message, never across the end of one into the
    // next, and a flood costs a comparison.
    const juce::ScopedLock lock(replyLock);
    if (! awaitingReply || replyReceived)
        return;
    replyBuffer.addArray(data, size);
    replyReceived = true;
}

void Midi::cancel()
{
    cancelled.signal();
}

bool Midi::isCancelled() const
{
    return cancelled.wait(0);
}

} // namespace midi
