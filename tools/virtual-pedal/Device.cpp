#include "Device.h"

#include "GuestTime.h"
#include "protocol/Protocol.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace virtualpedal
{

namespace
{

// Identifiers of the listed ports; the pedal's carries its connection's generation.
constexpr const char* throughId = "through";
constexpr const char* otherPrefix = "other-";
constexpr const char* pedalPrefix = "pedal-";

// Noise: a command that is neither acknowledgement nor query nor reply of the
// pedal, the one-byte manufacturer id for non-commercial use, and channel messages.
constexpr juce::uint8 statusCommand = 0x02;
constexpr juce::uint8 nonCommercialMaker = 0x7D;
constexpr juce::uint8 noteOn[] = { 0x90, 0x3C, 0x40 };
constexpr juce::uint8 controlChange[] = { 0xB0, 0x07, 0x64 };

Transcript::Event event(double t, const juce::String& dir, const juce::String& kind,
                        std::optional<int> len = std::nullopt)
{
    Transcript::Event e;
    e.t = t;
    e.dir = dir;
    e.kind = kind;
    e.len = len;
    return e;
}

juce::Array<juce::uint8> onWire(juce::uint8 command, const juce::Array<juce::uint8>& payload = {})
{
    auto dataBytes = protocol::header(Device::modelId, command);
    dataBytes.addArray(payload);
    return protocol::frame(dataBytes);
}

// Each SysEx kind is an SVN reply carrying the decoy, changed where that kind says.
juce::Array<juce::uint8> noiseOnWire(Config::Noise kind, std::int32_t decoy)
{
    const auto payload = protocol::svnPayload(decoy);
    switch (kind)
    {
        case Config::Noise::model:
        {
            auto bytes = onWire(protocol::svnReplyCommand, payload);
            bytes.set(1 + protocol::modelIdByte, static_cast<juce::uint8>(Device::modelId + 1));
            return bytes;
        }
        case Config::Noise::maker:
        {
            auto bytes = onWire(protocol::svnReplyCommand, payload);
            bytes.set(1, nonCommercialMaker);
            return bytes;
        }
        case Config::Noise::notes: return { noteOn, static_cast<int>(std::size(noteOn)) };
        case Config::Noise::controllers: return { controlChange, static_cast<int>(std::size(controlChange)) };
        case Config::Noise::ack: return protocol::message(Device::modelId, protocol::Kind::probeAck, payload);
        case Config::Noise::status: return onWire(statusCommand, payload);
    }
    return {};
}

// The kind of an incoming message, as the pedal tells them apart, in the transcript's words.
const char* classify(const juce::uint8* raw, int len)
{
    if (! protocol::isFramed(raw, len))
        return "other";

    switch (protocol::kindOf(raw + 1, len - 2, Device::modelId))
    {
        case protocol::Kind::probe: return "probe";
        case protocol::Kind::svnQuery: return "svn-query";
        case protocol::Kind::firmwareStart: return "start";
        case protocol::Kind::firmwareData: return "data";
        case protocol::Kind::firmwareEnd: return "end";
        case protocol::Kind::probeAck:
        case protocol::Kind::other: break;
    }
    return "other";
}

} // namespace

Device::Device(const Config& configToUse)
    : config(configToUse),
      startMs(juce::Time::getMillisecondCounterHiRes()),
      log(config.log),
      plugged(config.present && ! config.plugMs),
      held(config.busy),
      name(config.name),
      reportedSvn(config.oldSvn)
{
    if (config.plugMs)
        schedule(*config.plugMs, { "plug", {}, true });
    if (config.unplugMs)
        schedule(*config.unplugMs, { "unplug", {}, true });
    if (config.busy && config.busyMs)
        schedule(*config.busyMs, { "free", {}, true });
}

double Device::now() const
{
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}

juce::Array<juce::MidiDeviceInfo> Device::ports() const
{
    const std::lock_guard<std::mutex> guard(stateLock);
    juce::Array<juce::MidiDeviceInfo> listed;
    if (config.through.isNotEmpty())
        listed.add({ config.through, throughId });
    for (int i = 0; i < config.ports.size(); ++i)
        listed.add({ config.ports[i], otherPrefix + juce::String(i) });
    if (plugged)
        listed.add({ name, pedalPrefix + juce::String(generation) });
    return listed;
}

std::optional<Device::Port> Device::portFor(const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard(stateLock);
    if (identifier == throughId && config.through.isNotEmpty())
        return Port { Port::Kind::through };

    const auto number = [&identifier](const char* prefix) -> std::optional<int> {
        const auto digits = identifier.fromFirstOccurrenceOf(prefix, false, false);
        if (! identifier.startsWith(prefix) || digits.isEmpty() || ! digits.containsOnly("0123456789"))
            return std::nullopt;
        return digits.getIntValue();
    };
    if (const auto index = number(otherPrefix); index && *index < config.ports.size())
        return Port { Port::Kind::other };
    // A pedal that restarted is a new device: the identifier of its last connection names nothing.
    if (const auto pedalGeneration = number(pedalPrefix);
        pedalGeneration && plugged && ! held && *pedalGeneration == generation)
        return Port { Port::Kind::pedal, generation };
    return std::nullopt;
}

std::uint64_t Device::changeCount() const
{
    const std::lock_guard<std::mutex> guard(stateLock);
    return changes;
}

void Device::receive(const Port& port, const juce::MidiMessage& message)
{
    // The pedal's work, on the sender's thread.
    const GuestTime::Scope pedalAtWork(GuestTime::Kind::pedal);
    switch (port.kind)
    {
        case Port::Kind::through: deliver(port, message); break;
        case Port::Kind::pedal: receiveAtPedal(port.generation, message); break;
        case Port::Kind::other: break;
    }
}

void Device::receiveAtPedal(int portGeneration, const juce::MidiMessage& message)
{
    if (takeAtPedal(portGeneration, message))
        return;

    // Outside the lock, so that the pedal's own thread goes on delivering.
    const juce::WaitableEvent never;
    never.wait(-1);
}

bool Device::takeAtPedal(int portGeneration, const juce::MidiMessage& message)
{
    const double t = now();
    const auto* raw = message.getRawData();
    const int len = message.getRawDataSize();

    const std::lock_guard<std::mutex> guard(stateLock);
    if (! plugged || portGeneration != generation)
    {
        // Sent after its connection had gone: shown, so that what the updater sent too late is seen.
        log.add(event(t, "lost", classify(raw, len), len));
        return true;
    }

    if (config.stallAfter && dataReceived >= *config.stallAfter)
    {
        if (! stalled)
            log.add(event(t, "state", "stalled"));
        stalled = true;
        return false;
    }

    const juce::String kind = classify(raw, len);
    if (kind == "data")
    {
        receiveData(t, raw, len);
        return true;
    }

    log.add(event(t, "in", kind, len));
    if (kind == "probe")
        schedule(t + config.ackMs, { "ack", protocol::message(Device::modelId, protocol::Kind::probeAck) });
    else if (kind == "svn-query")
        answerSvnQuery(t);
    else if (kind == "start")
    {
        streamStarted = true;
        streamIntact = true;
        nextIndex = 0;
        streamCount.reset();
        lastDataAt.reset();
    }
    else if (kind == "end")
        receiveEnd(t);
    return true;
}

void Device::answerSvnQuery(double t)
{
    sendNoise(t, config.queryNoise);
    if (config.reply == Config::Reply::none)
        return;

    auto payload = protocol::svnPayload(reportedSvn);
    if (config.reply == Config::Reply::brief)
        payload.removeLast();

    const int delay = config.replyMs.value_or(config.ackMs);
    schedule(t + delay, { "svn-reply", onWire(protocol::svnReplyCommand, payload) });
    sendNoise(t + delay, config.noise);
}

void Device::sendNoise(double due, const std::vector<Config::Noise>& kinds)
{
    // One above the number it reports, so that a decoy taken for the reply fails the update.
    const auto decoy = static_cast<std::int32_t>(static_cast<std::uint32_t>(reportedSvn) + 1);
    for (const auto kind : kinds)
        schedule(due, { "noise-" + Config::nameOf(kind), noiseOnWire(kind, decoy) });
}

void Device::receiveData(double t, const juce::uint8* raw, int len)
{
    auto e = event(t, "in", "data", len);

    const bool sevenBit = std::all_of(raw + 1, raw + len - 1, protocol::isDataByte);
    const auto unpacked = protocol::payloadOf(raw + 1, len - 2);

    bool ok = streamStarted && len == protocol::dataMessageSize && sevenBit && unpacked.size() == protocol::packetSize;
    if (const auto position = protocol::positionOf(unpacked))
    {
        const auto [index, count] = *position;
        e.index = index;
        e.count = count;

        if (! streamCount)
            streamCount = count;
        ok = ok && index == nextIndex && count == *streamCount && index < count;
        // Each message is judged against the one before it, so that one fault marks one message.
        nextIndex = index + 1;
    }
    else
        ok = false;

    // A pedal busy writing the previous block to flash loses a message that comes too soon.
    if (lastDataAt && t - *lastDataAt < config.minGapMs)
        ok = false;
    lastDataAt = t;

    streamIntact = streamIntact && ok;
    e.ok = ok;
    log.add(e);

    ++dataReceived;
    if (config.unplugAfter && dataReceived == *config.unplugAfter)
    {
        pullOut(t);
        return;
    }
    sendNoise(t, config.noise);
}

void Device::receiveEnd(double t)
{
    const bool flashed = streamStarted && streamIntact && streamCount && nextIndex == *streamCount;
    auto e = event(t, "state", "flashed");
    e.ok = flashed;
    log.add(e);

    reportedSvn = flashed ? config.svn : config.oldSvn;
    streamStarted = false;

    // The pedal restarts.
    disconnect(t);
    if (config.back)
        schedule(t + config.restartMs, { "back", {} });
}

void Device::disconnect(double t)
{
    // Its ports vanish, and with them every answer not yet sent; what a person will do still happens.
    plugged = false;
    for (auto next = pending.begin(); next != pending.end();)
        next = next->second.byPerson ? std::next(next) : pending.erase(next);
    log.add(event(t, "state", "gone"));
    announceChange();
}

void Device::pullOut(double t)
{
    // Unplugged: what is sent to it goes nowhere, and only the user plugs it in again.
    // Pulled out while it restarts, it does not come back either.
    if (plugged)
        disconnect(t);
    else
        for (auto next = pending.begin(); next != pending.end();)
            next = next->second.kind == "back" ? pending.erase(next) : std::next(next);
    if (config.replugMs)
        schedule(t + *config.replugMs, { "replug", {}, true });
}

void Device::comeBack(double t, const juce::String& newName, const juce::String& kind)
{
    plugged = true;
    ++generation;
    name = newName;
    log.add(event(t, "state", kind));
    announceChange();
}

void Device::carryOut(double t, const Pending& due)
{
    // Back after a restart under its new name; plugged in (again) in boot mode under its first one.
    if (due.kind == "back")
        comeBack(t, config.backName, "back");
    else if (due.kind == "replug")
        comeBack(t, config.name, "back");
    else if (due.kind == "plug")
        comeBack(t, config.name, "plugged");
    else if (due.kind == "unplug")
        pullOut(t);
    else if (due.kind == "free")
    {
        held = false;
        log.add(event(t, "state", "free"));
        announceChange();
    }
}

void Device::announceChange()
{
    ++changes;
    if (portsChanged)
        portsChanged();
}

void Device::onPortsChanged(std::function<void()> callback)
{
    const std::lock_guard<std::mutex> guard(stateLock);
    portsChanged = std::move(callback);
}

void Device::schedule(double due, Pending next)
{
    pending.emplace(due, std::move(next));
    wake.notify_all();
}

void Device::deliverUntilUnplugged()
{
    std::unique_lock<std::mutex> guard(stateLock);
    while (! unplugged)
    {
        if (pending.empty())
        {
            wake.wait(guard);
            continue;
        }
        const double wait = pending.begin()->first - now();
        if (wait > 0)
        {
            wake.wait_for(guard, std::chrono::duration<double, std::milli>(wait));
            continue;
        }

        const auto next = std::move(pending.begin()->second);
        pending.erase(pending.begin());

        const double t = now();
        // Nothing to send: a change of its connection.
        if (next.bytes.isEmpty())
        {
            carryOut(t, next);
            continue;
        }

        const Port sentTo { Port::Kind::pedal, generation };
        guard.unlock();
        deliver(sentTo, juce::MidiMessage(next.bytes.getRawDataPointer(), next.bytes.size()));
        guard.lock();
        // Written once delivered, so that a reader of the transcript finds the message already there.
        log.add(event(t, "out", next.kind, next.bytes.size()));
    }
}

void Device::unplug()
{
    const std::lock_guard<std::mutex> guard(stateLock);
    unplugged = true;
    plugged = false;
    pending.clear();
    wake.notify_all();
    announceChange();
}

int Device::openInput(const Port& port, juce::MidiInputCallback* callback)
{
    const std::lock_guard<std::recursive_mutex> guard(inputLock);
    const int id = nextInputId++;
    inputs[id] = Input { callback, port, false };
    return id;
}

void Device::startInput(int id)
{
    const std::lock_guard<std::recursive_mutex> guard(inputLock);
    if (const auto input = inputs.find(id); input != inputs.end())
        input->second.started = true;
}

void Device::closeInput(int id)
{
    bool stall = false;
    {
        const std::lock_guard<std::recursive_mutex> guard(inputLock);
        const auto input = inputs.find(id);
        stall = config.stallAtClose && input != inputs.end() && input->second.port.kind == Port::Kind::pedal;
        inputs.erase(id);
    }
    if (! stall)
        return;
    {
        const std::lock_guard<std::mutex> guard(stateLock);
        log.add(event(now(), "state", "stalled"));
    }
    // Outside the locks, so that the pedal's own thread goes on delivering.
    const juce::WaitableEvent never;
    never.wait(-1);
}

void Device::deliver(const Port& port, const juce::MidiMessage& message)
{
    const std::lock_guard<std::recursive_mutex> guard(inputLock);
    std::vector<int> ids;
    for (const auto& entry : inputs)
        ids.push_back(entry.first);

    // Looked up again each time: a callback may close an input.
    for (const int id : ids)
    {
        const auto input = inputs.find(id);
        if (input != inputs.end() && input->second.started && input->second.port == port)
        {
            // The receiver's work, on the pedal's thread.
            const GuestTime::Scope receiverAtWork(GuestTime::Kind::link);
            input->second.callback->handleIncomingMidiMessage(nullptr, message);
        }
    }
}

} // namespace virtualpedal
