#pragma once

#include "Config.h"
#include "Transcript.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <condition_variable>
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
    static constexpr juce::uint8 modelId = 0x21;

    // What a port index stands for: another port pair, or the pedal as it is
    // connected now (a restart connects it anew, with the next generation).
    struct Port
    {
        bool pedal = false;
        int generation = 0;
    };

    explicit Device(const Config& config);

    // The names of the listed port pairs (inputs and outputs alike): the others, then the pedal's.
    juce::StringArray portNames() const;
    std::optional<Port> portAt(int index) const;

    // From an output opened on the pedal's port of that generation; ignored when that connection is gone.
    void receive(int generation, const juce::MidiMessage& message);

    // Inputs opened on the pedal's port; they receive what it sends once started.
    int openInput(int generation, juce::MidiInputCallback* callback);
    void startInput(int id);
    // When this returns, no callback to that input is running or will run.
    void closeInput(int id);

    // Runs until unplug: carries out the answers and returns when they are due.
    void deliverUntilUnplugged();
    // The pedal's ports vanish for good and deliverUntilUnplugged returns.
    void unplug();

    std::vector<Transcript::Event> transcript() const { return log.events(); }

private:
    struct Pending
    {
        juce::String kind;               // of the answer or noise, or "back" for the return after a restart
        juce::Array<juce::uint8> bytes;  // what it sends, on the wire
    };

    struct Input
    {
        juce::MidiInputCallback* callback = nullptr;
        int generation = 0;
        bool started = false;
    };

    double now() const;
    void schedule(double due, Pending next);
    void answerSvnQuery(double t);
    void sendNoise(double due, const std::vector<Config::Noise>& kinds);
    void receiveData(double t, const juce::uint8* raw, int len);
    void receiveEnd(double t);
    void disconnect(double t);
    void comeBack(double t);
    void deliver(int generation, const juce::Array<juce::uint8>& bytes);

    const Config config;
    const double startMs;
    Transcript log;

    // Guards everything below up to the inputs; never held while a callback runs.
    mutable std::mutex stateLock;
    std::condition_variable wake;
    bool plugged;
    bool unplugged = false;
    int generation = 0;
    juce::String name;
    std::int32_t reportedSvn;
    std::multimap<double, Pending> pending;  // by due time; equal times in order of scheduling

    // The stream of firmware messages since the last start message.
    bool streamStarted = false;
    bool streamIntact = false;
    int nextIndex = 0;
    std::optional<int> streamCount;
    std::optional<double> lastDataAt;
    int dataReceived = 0;  // all data messages so far, for unplugAfter

    // Held while callbacks run, so that closing an input waits for them; recursive
    // so that a callback may itself close an input.
    std::recursive_mutex inputLock;
    std::map<int, Input> inputs;
    int nextInputId = 0;
};

} // namespace virtualpedal
