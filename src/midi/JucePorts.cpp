#include "JucePorts.h"

namespace midi
{

namespace
{

juce::StringArray namesOf(const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (const auto& device : devices)
        names.add(device.name);
    return names;
}

class JuceInput final : public Ports::Input
{
public:
    explicit JuceInput(std::unique_ptr<juce::MidiInput> port) : port(std::move(port)) {}

    void start() override { port->start(); }

private:
    std::unique_ptr<juce::MidiInput> port;
};

class JuceOutput final : public Ports::Output
{
public:
    explicit JuceOutput(std::unique_ptr<juce::MidiOutput> port) : port(std::move(port)) {}

    void sendMessageNow(const juce::MidiMessage& message) override { port->sendMessageNow(message); }

private:
    std::unique_ptr<juce::MidiOutput> port;
};

} // namespace

juce::StringArray JucePorts::getInputNames() const
{
    return namesOf(juce::MidiInput::getAvailableDevices());
}

juce::StringArray JucePorts::getOutputNames() const
{
    return namesOf(juce::MidiOutput::getAvailableDevices());
}

// JUCE opens ports by identifier; the index is the one of the names listed above.
std::unique_ptr<Ports::Input> JucePorts::openInput(int index, juce::MidiInputCallback* callback)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (! juce::isPositiveAndBelow(index, devices.size()))
        return nullptr;

    auto port = juce::MidiInput::openDevice(devices.getReference(index).identifier, callback);
    return port == nullptr ? nullptr : std::make_unique<JuceInput>(std::move(port));
}

std::unique_ptr<Ports::Output> JucePorts::openOutput(int index)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow(index, devices.size()))
        return nullptr;

    auto port = juce::MidiOutput::openDevice(devices.getReference(index).identifier);
    return port == nullptr ? nullptr : std::make_unique<JuceOutput>(std::move(port));
}

} // namespace midi
