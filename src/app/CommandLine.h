#pragma once

#include <juce_core/juce_core.h>

#include <optional>

class FirmwareBaseClass;

namespace app
{

// What the command line asks of the program. "--autoupdate" (in any case) is
// the one switch that changes what an update does; --help, -h and --version
// are answered on the standard streams without a window, and anything else
// is a mistake, answered the same way, so that an installer with a typo does
// not wait for a person who never comes.
struct CommandLine
{
    enum class Request
    {
        window,      // no argument: a person updates in the window
        autoUpdate,  // the window, updating unattended
        help,
        version,
        mistake
    };

    Request request = Request::window;
    // For a mistake: what is wrong, naming what was given.
    juce::String mistake;

    static CommandLine parse(const juce::StringArray& arguments);

    bool isAutoUpdate() const { return request == Request::autoUpdate; }
};

// What the program answers without opening its window, and the exit code it
// ends with then.
struct Answer
{
    juce::String standardOutput;
    juce::String standardError;
    int exitCode = 0;
};

// None for the requests that open the window.
std::optional<Answer> answerTo(const CommandLine& commandLine, const FirmwareBaseClass& image);

} // namespace app
