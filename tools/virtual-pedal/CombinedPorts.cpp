/*
 * Presents several port sources as one by putting the source's index in front of each identifier
 * when listing and taking it off again when opening. The index is the position in sources, which
 * is set once at construction, so a listed identifier keeps leading to the same source.
 */
#include "CombinedPorts.h"

namespace virtualpedal
{

namespace
{

constexpr const char* separator = "/";

} // namespace

CombinedPorts::CombinedPorts(std::vector<std::unique_ptr<midi::Ports>> portSources) : sources(std::move(portSources))
{
}

juce::Array<juce::MidiDeviceInfo> CombinedPorts::getInputs() const
{
    return combined(&midi::Ports::getInputs);
}

juce::Array<juce::MidiDeviceInfo> CombinedPorts::getOutputs() const
{
    return combined(&midi::Ports::getOutputs);
}

juce::Array<juce::MidiDeviceInfo> CombinedPorts::combined(
    juce::Array<juce::MidiDeviceInfo> (midi::Ports::*listing)() const) const
{
    juce::Array<juce::MidiDeviceInfo> all;
    // Port "abc" of source 1 is listed as "1/abc"; its name stays as it was, so two sources may
    // show equal names.
    for (size_t i = 0; i < sources.size(); ++i)
        for (const auto& port : (*sources[i].*listing)())
            all.add({ port.name, juce::String(i) + separator + port.identifier });
    return all;
}

bool CombinedPorts::mayHaveChanged()
{
    // Every source is asked, so that each one's next answer counts from now.
    bool changed = false;
    // The call stands left of the ||, since a true on that side would skip it for the remaining
    // sources.
    for (const auto& source : sources)
        changed = source->mayHaveChanged() || changed;
    return changed;
}

std::pair<midi::Ports*, juce::String> CombinedPorts::sourceOf(const juce::String& identifier) const
{
    const auto place = identifier.upToFirstOccurrenceOf(separator, false, false);
    // Three digits at most keep the number far from overflow. With two sources, "1/abc" passes,
    // while "2/abc", "-1/abc" and "/abc" name no source.
    if (! identifier.contains(separator) || place.isEmpty() || ! place.containsOnly("0123456789")
        || place.length() > 3 || place.getIntValue() >= static_cast<int>(sources.size()))
        return { nullptr, {} };
    return { sources[static_cast<size_t>(place.getIntValue())].get(),
             identifier.fromFirstOccurrenceOf(separator, false, false) };
}

std::unique_ptr<midi::Ports::Input> CombinedPorts::openInput(const juce::String& identifier,
                                                             juce::MidiInputCallback* callback)
{
    const auto [source, own] = sourceOf(identifier);
    return source != nullptr ? source->openInput(own, callback) : nullptr;
}

std::unique_ptr<midi::Ports::Output> CombinedPorts::openOutput(const juce::String& identifier)
{
    const auto [source, own] = sourceOf(identifier);
    return source != nullptr ? source->openOutput(own) : nullptr;
}

} // namespace virtualpedal
