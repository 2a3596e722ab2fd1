#include "Midi.h"

#include "JucePorts.h"
#include "Protocol.h"

namespace midi
{

namespace
{

juce::MidiMessage sysEx(const juce::Array<juce::uint8>& dataBytes)
{
    juce::Array<juce::uint8> wire;
    wire.ensureStorageAllocated(dataBytes.size() + 2);
    wire.add(protocol::sysExStart);
    wire.addArray(dataBytes);
    wire.add(protocol::sysExEnd);
    return { wire.getRawDataPointer(), wire.size() };
}

juce::uint8 lowByte(int value)
{
    return static_cast<juce::uint8>(value & 0xFF);
}

} // namespace

Midi::Midi() : Midi(std::make_unique<JucePorts>()) {}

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

    const auto inputNames = ports->getInputNames();
    const auto outputNames = ports->getOutputNames();

    for (int i = 0; i < inputNames.size(); ++i)
    {
        for (int j = 0; j < outputNames.size(); ++j)
        {
            if (inputNames[i].compare(outputNames[j]) != 0)
                continue;

            // A port that cannot be opened (another program may hold it) passes the pair over.
            midiInput = ports->openInput(i, this);
            if (midiInput == nullptr)
                continue;
            midiInput->start();

            midiOutput = ports->openOutput(j);
            if (midiOutput == nullptr)
            {
                close();
                continue;
            }

            midiOutput->sendMessageNow(sysEx(protocol::header(lowByte(newModelId), protocol::probeCommand)));
            juce::Thread::sleep(probeWaitMs);

            if (deviceFound.load(std::memory_order_acquire))
            {
                deviceName = inputNames[i];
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
    if (midiInput == nullptr || midiOutput == nullptr)
        return false;

    replyReceived.store(false, std::memory_order_release);
    {
        const juce::ScopedLock lock(replyLock);
        replyBuffer.clearQuick();
    }

    sendBytes(request);

    for (int tick = 0; tick < ticks; ++tick)
    {
        if (replyReceived.load(std::memory_order_acquire))
        {
            const juce::ScopedLock lock(replyLock);
            reply = replyBuffer;
            return true;
        }
        juce::Thread::sleep(tickMs);
    }
    return false;
}

bool Midi::sendBytes(const juce::Array<juce::uint8>& bytes)
{
    if (midiInput == nullptr || midiOutput == nullptr)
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
    if (size < protocol::headerSize)
        return;

    const auto* data = message.getSysExData();
    if (! protocol::matchesHeader(data, size, lowByte(modelId.load())))
        return;

    if (data[protocol::commandByte] == protocol::probeAckCommand)
    {
        deviceFound.store(true, std::memory_order_release);
        return;
    }

    {
        const juce::ScopedLock lock(replyLock);
        replyBuffer.addArray(data, size);
    }
    replyReceived.store(true, std::memory_order_release);
}

} // namespace midi
