#pragma once

#include "Config.h"
#include "Transcript.h"
#include "protocol/Protocol.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace virtualpedal
{

// The pedal itself, shared by its owner and its ports: which ports are listed,
// what it does with each message it receives, and what it sends back when.
// Messages are received on the sender's thread; answers, noise and the return
// after a restart are carried out by whichever thread runs deliverUntilUnplugged.
class Device
{
public:
    // The model id that the pedal answers to.
    static constexpr juce::uint8 modelId = protocol::kelvoModelId;

    // What a listed port stands for: another port pair, which takes every
    // message and never answers; the through pair, which echoes what it is
    // sent; or the pedal as it is connected now (a restart connects it anew,
    // with the next generation).
    struct Port
    {
        enum class Kind { other, through, pedal };
        Kind kind = Kind::other;
        int generation = 0;

        bool operator==(const Port& o) const { return kind == o.kind && generation == o.generation; }
    };

    explicit Device(const Config& config);

    // The listed port pairs (inputs and outputs alike): the through pair, the
    // others, then the pedal's. An identifier names one port for good.
    juce::Array<juce::MidiDeviceInfo> ports() const;
    // The port that the identifier names, if it is still listed and can be
    // opened: the pedal's cannot while another program holds it.
    std::optional<Port> portFor(const juce::String& identifier) const;
    // Counts every change of the listed ports, and the pedal's pair becoming
    // free to open, which the system announces as it would a change.
    std::uint64_t changeCount() const;

    // From an output opened on that port; what reaches a pedal that has gone is lost.
    void receive(const Port& port, const juce::MidiMessage& message);

    // Inputs opened on a port; they receive what it sends once started.
    int openInput(const Port& port, juce::MidiInputCallback* callback);
    void startInput(int id);
    // When this returns, no callback to that input is running or will run.
    void closeInput(int id);

    // Called whenever the listed ports change (the pedal gone, back, plugged in
    // or unplugged) or its pair becomes free to open,
    // with the device's lock held: it may take note, never call the device.
    void onPortsChanged(std::function<void()> callback);

    // Runs until unplug: carries out the answers and returns when they are due.
    void deliverUntilUnplugged();
    // The pedal's ports vanish for good and deliverUntilUnplugged returns.
    void unplug();

    std::vector<Transcript::Event> transcript() const { return log.events(); }

private:
    struct Pending
    {
        // Of the answer or noise; or "back" for the return after a restart, and
        // what a person does: "plug", "unplug", "replug" and "free" (another program lets go).
        juce::String kind;
        juce::Array<juce::uint8> bytes;  // what it sends, on the wire
        bool byPerson = false;           // survives the pedal's own disconnection
    };

    struct Input
    {
        juce::MidiInputCallback* callback = nullptr;
        Port port;
        bool started = false;
    };

    double now() const;
    void schedule(double due, Pending next);
    void answerSvnQuery(double t);
    void sendNoise(double due, const std::vector<Config::Noise>& kinds);
    void receiveAtPedal(int generation, const juce::MidiMessage& message);
    // False when the pedal has stalled: the message is not taken, and the send never returns.
    bool takeAtPedal(int generation, const juce::MidiMessage& message);
    void receiveData(double t, const juce::uint8* raw, int len);
    void receiveEnd(double t);
    void disconnect(double t);
    void pullOut(double t);
    void comeBack(double t, const juce::String& newName, const juce::String& kind);
    void carryOut(double t, const Pending& due);
    void announceChange();
    void deliver(const Port& port, const juce::MidiMessage& message);

    const Config config;
    const double startMs;
    Transcript log;

    // Guards everything below up to the inputs; never held while a callback runs.
    mutable std::mutex stateLock;
    std::condition_variable wake;
    bool plugged;
    bool held;  // by another program: listed, but cannot be opened
    bool unplugged = false;
    std::uint64_t changes = 0;
    int generation = 0;
    juce::String name;
    std::int32_t reportedSvn;
    std::multimap<double, Pending> pending;  // by due time; equal times in order of scheduling
    std::function<void()> portsChanged;

    // The stream of firmware messages since the last start message.
    bool streamStarted = false;
    bool streamIntact = false;
    int nextIndex = 0;
    std::optional<int> streamCount;
    std::optional<double> lastDataAt;
    int dataReceived = 0;  // all data messages so far, for unplugAfter and stallAfter
    bool stalled = false;

    // Held while callbacks run, so that closing an input waits for them; recursive
    // so that a callback may itself close an input.
    std::recursive_mutex inputLock;
    std::map<int, Input> inputs;
    int nextInputId = 0;
};

} // namespace virtualpedal
