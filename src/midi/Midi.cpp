#include "Midi.h"

#include "SystemPorts.h"
#include "protocol/Protocol.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace midi
{

namespace
{

juce::MidiMessage sysEx(const juce::Array<juce::uint8>& dataBytes)
{
    const auto wire = protocol::frame(dataBytes);
    return { wire.getRawDataPointer(), wire.size() };
}

// Two devices may share a name, so a pair is known by both its ports; and a
// device listed where another was may take its identifiers, so by their names too.
juce::String keyOf(const Midi::Pair& pair)
{
    return pair.input.identifier + "\n" + pair.input.name + "\n" + pair.output.identifier + "\n" + pair.output.name;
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

Found Midi::findDevice(int newModelId, const Search& search)
{
    // Whatever is still open goes first, so that no callback reads modelId while it changes.
    close();
    modelId.store(newModelId);
    if (! ports->available())
        return Found::noMidi;

    // The pairs are opened from this one listing, so that a port that changes
    // places or vanishes meanwhile is never confused with another.
    remember(ports->getInputs(), ports->getOutputs());
    changedSinceLook = false;

    std::optional<Pair> answered;
    int answers = 0;
    juce::String heldName;
    for (const auto& pair : pairsToProbe())
    {
        if (search.skip.contains(pair.input.identifier) || (search.onlyUnprobed && probedInVain.contains(keyOf(pair))))
            continue;

        switch (probe(pair, lowByte(newModelId)))
        {
            case Probe::cancelled:
                return Found::nothing;
            case Probe::answered:
                if (! search.whole)
                    return Found::pedal;
                answered = pair;
                ++answers;
                close();
                break;
            case Probe::silent:
                probedInVain.addIfNotAlreadyThere(keyOf(pair));
                break;
            case Probe::held:
                // Not probed, so tried again by the next search that passes over the silent pairs.
                if (heldName.isEmpty() && protocol::isPedalName(pair.input.name))
                    heldName = pair.input.name;
                break;
        }
    }

    if (answers > 1)
        return Found::severalPedals;
    // The one that answered a whole search is opened again: it was closed for the probes after it.
    if (answered && open(*answered))
        return Found::pedal;
    if (heldName.isNotEmpty())
    {
        deviceName = heldName;
        return Found::held;
    }
    return Found::nothing;
}

std::vector<Midi::Pair> Midi::pairsToProbe() const
{
    std::vector<Pair> pairs;
    for (const auto& input : listedInputs)
        for (const auto& output : listedOutputs)
            if (input.name.compare(output.name) == 0)
                pairs.push_back({ input, output });

    // A pedal in boot mode is the one to update, wherever it is listed.
    std::stable_partition(pairs.begin(), pairs.end(),
                          [](const Pair& pair) { return protocol::isBootMode(pair.input.name); });
    return pairs;
}

Midi::Probe Midi::probe(const Pair& pair, juce::uint8 model)
{
    // After a cancel no port is opened and no probe leaves.
    if (isCancelled())
        return Probe::cancelled;
    // A port that cannot be opened is held by another program, or has gone since the listing.
    if (! open(pair))
        return Probe::held;

    midiOutput->sendMessageNow(sysEx(protocol::header(model, protocol::probeCommand)));
    if (cancelled.wait(probeWaitMs))
    {
        close();
        return Probe::cancelled;
    }
    if (deviceFound.load(std::memory_order_acquire))
        return Probe::answered;
    close();
    return Probe::silent;
}

bool Midi::open(const Pair& pair)
{
    midiInput = ports->openInput(pair.input.identifier, this);
    if (midiInput == nullptr)
        return false;
    midiInput->start();

    midiOutput = ports->openOutput(pair.output.identifier);
    if (midiOutput == nullptr)
    {
        close();
        return false;
    }
    openPair = pair;
    deviceName = pair.input.name;
    return true;
}

void Midi::close()
{
    deviceName.clear();
    openPair = {};
    midiInput.reset();
    midiOutput.reset();
    deviceFound.store(false, std::memory_order_release);
}

void Midi::getDeviceName(juce::String& name)
{
    name = deviceName;
}

juce::StringArray Midi::otherPairs()
{
    refreshListing();
    juce::StringArray others;
    for (const auto& pair : pairsToProbe())
        if (pair.input.identifier != openPair.input.identifier)
            others.addIfNotAlreadyThere(pair.input.identifier);
    return others;
}

void Midi::remember(juce::Array<juce::MidiDeviceInfo> inputs, juce::Array<juce::MidiDeviceInfo> outputs)
{
    if (inputs == listedInputs && outputs == listedOutputs)
        return;
    listedInputs = std::move(inputs);
    listedOutputs = std::move(outputs);
    changedSinceLook = true;

    // An identifier that comes back later may stand for another device.
    juce::StringArray stillListed;
    for (const auto& pair : pairsToProbe())
        if (probedInVain.contains(keyOf(pair)))
            stillListed.add(keyOf(pair));
    probedInVain = stillListed;
}

void Midi::refreshListing()
{
    if (ports->mayHaveChanged())
        remember(ports->getInputs(), ports->getOutputs());
}

bool Midi::listingChanged()
{
    refreshListing();
    return std::exchange(changedSinceLook, false);
}

bool Midi::isConnected()
{
    if (midiInput == nullptr || midiOutput == nullptr)
        return false;
    refreshListing();
    // By name too: a port listed again under the same identifier may be another device.
    return listedInputs.contains(openPair.input) && listedOutputs.contains(openPair.output);
}

bool Midi::sendAndReceive(const juce::Array<juce::uint8>& request, juce::Array<juce::uint8>& reply,
                          int replyWithinMs)
{
    if (midiInput == nullptr || midiOutput == nullptr || isCancelled())
        return false;

    {
        const juce::ScopedLock lock(replyLock);
        replyReceived = false;
        replyBuffer.clearQuick();
        awaitingReply = true;
    }

    const bool replied = sendBytes(request)
                         && awaitReply(reply, juce::Time::getMillisecondCounterHiRes() + replyWithinMs);

    const juce::ScopedLock lock(replyLock);
    awaitingReply = false;
    return replied;
}

bool Midi::awaitReply(juce::Array<juce::uint8>& reply, double deadlineMs)
{
    // Looked at every tick until the deadline, and once more at it, however late a busy machine woke the wait.
    for (;;)
    {
        {
            const juce::ScopedLock lock(replyLock);
            if (replyReceived)
            {
                reply = replyBuffer;
                return true;
            }
        }
        const double left = deadlineMs - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0 || cancelled.wait(juce::jlimit(1, tickMs, static_cast<int>(std::ceil(left)))))
            return false;
    }
}

bool Midi::sendBytes(const juce::Array<juce::uint8>& bytes)
{
    if (midiInput == nullptr || midiOutput == nullptr || isCancelled())
        return false;
    // A send to a pair that has gone reaches no one and reports nothing, on
    // every platform; the listing is how the link learns of it.
    if (! isConnected())
    {
        close();
        return false;
    }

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
    cancelRequested.store(true, std::memory_order_release);
    cancelled.signal();
}

bool Midi::isCancelled() const
{
    return cancelRequested.load(std::memory_order_acquire);
}

} // namespace midi
