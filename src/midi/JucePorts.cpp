#include "JucePorts.h"

namespace midi
{

namespace
{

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

bool isListed(const juce::Array<juce::MidiDeviceInfo>& listing, const juce::String& identifier)
{
    for (const auto& port : listing)
        if (port.identifier == identifier)
            return true;
    return false;
}

} // namespace

juce::Array<juce::MidiDeviceInfo> JucePorts::getInputs() const
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JucePorts::getOutputs() const
{
    return juce::MidiOutput::getAvailableDevices();
}

// JUCE finds the port by its identifier, but for one that it no longer lists
// it opens the system's default port on Windows (the MIDI mapper, or the
// software synthesiser) instead of nothing; so only a listed port is opened.
std::unique_ptr<Ports::Input> JucePorts::openInput(const juce::String& identifier, juce::MidiInputCallback* callback)
{
    return isListed(getInputs(), identifier) ? openJuceInput(identifier, callback) : nullptr;
}

std::unique_ptr<Ports::Output> JucePorts::openOutput(const juce::String& identifier)
{
    return isListed(getOutputs(), identifier) ? openJuceOutput(identifier) : nullptr;
}

std::unique_ptr<Ports::Input> JucePorts::openJuceInput(const juce::String& juceIdentifier,
                                                       juce::MidiInputCallback* callback)
{
    auto port = juce::MidiInput::openDevice(juceIdentifier, callback);
    return port == nullptr ? nullptr : std::make_unique<JuceInput>(std::move(port));
}

std::unique_ptr<Ports::Output> JucePorts::openJuceOutput(const juce::String& juceIdentifier)
{
    auto port = juce::MidiOutput::openDevice(juceIdentifier);
    return port == nullptr ? nullptr : std::make_unique<JuceOutput>(std::move(port));
}

} // namespace midi
