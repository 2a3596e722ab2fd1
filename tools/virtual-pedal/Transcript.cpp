/*
 * Keeps events in memory and, when given a path it can write to, mirrors them to a file as one
 * JSON object a line. Adding holds one lock over both, so the list and the file have the same
 * order. Reading a file back turns its lines into events again and skips those that do not parse
 * as one.
 */
#include "Transcript.h"

namespace virtualpedal
{

juce::String Transcript::Event::toJson() const
{
    juce::String json;
    json << "{\"t\":" << juce::String(t, 3) << ",\"dir\":\"" << dir << "\",\"kind\":\"" << kind << "\"";
    // Unset fields are left out, so that reading the line back leaves them unset too.
    if (index)
        json << ",\"index\":" << *index;
    if (count)
        json << ",\"count\":" << *count;
    if (len)
        json << ",\"len\":" << *len;
    if (ok)
        json << ",\"ok\":" << (*ok ? "true" : "false");
    return json << "}";
}

std::optional<Transcript::Event> Transcript::Event::fromJson(const juce::String& line)
{
    const auto parsed = juce::JSON::parse(line);
    const auto* object = parsed.getDynamicObject();
    // Time and kind are required; a missing dir becomes an empty string.
    if (object == nullptr || ! object->hasProperty("t") || ! object->hasProperty("kind"))
        return std::nullopt;

    const auto number = [object](const char* name) -> std::optional<int> {
        if (! object->hasProperty(name))
            return std::nullopt;
        return static_cast<int>(object->getProperty(name));
    };

    Event event;
    event.t = object->getProperty("t");
    event.dir = object->getProperty("dir").toString();
    event.kind = object->getProperty("kind").toString();
    event.index = number("index");
    event.count = number("count");
    event.len = number("len");
    if (object->hasProperty("ok"))
        event.ok = static_cast<bool>(object->getProperty("ok"));
    return event;
}

Transcript::Transcript(const juce::String& logPath)
{
    if (logPath.isEmpty())
        return;

    const auto logFile = juce::File::getCurrentWorkingDirectory().getChildFile(logPath);
    file = std::make_unique<juce::FileOutputStream>(logFile);
    // JUCE opens an existing file at its end, so the lines of an earlier run are cut off first.
    if (file->openedOk() && file->setPosition(0) && file->truncate().wasOk())
        return;

    juce::Logger::writeToLog("virtual pedal: cannot write the transcript to " + logFile.getFullPathName());
    // Without a file, events are still kept in memory.
    file.reset();
}

void Transcript::add(const Event& event)
{
    const std::lock_guard<std::mutex> guard(lock);
    list.push_back(event);

    // Flushed line by line, so that the file is complete even if the process is killed.
    if (file != nullptr)
    {
        *file << event.toJson() << "\n";
        file->flush();
    }
}

std::vector<Transcript::Event> Transcript::events() const
{
    const std::lock_guard<std::mutex> guard(lock);
    // A copy, so the caller can walk it while other threads go on adding.
    return list;
}

std::vector<Transcript::Event> Transcript::read(const juce::File& file)
{
    juce::StringArray lines;
    file.readLines(lines);

    std::vector<Event> events;
    for (const auto& line : lines)
        if (auto event = Event::fromJson(line))
            events.push_back(*event);
    return events;
}

} // namespace virtualpedal
