#include "CommandLine.h"

#include "app/Product.h"
#include "firmware/FirmwareBaseClass.h"
#include "message/SVNUpdate.h"

namespace app
{

namespace
{
const juce::String autoUpdateSwitch = "--autoupdate";
const juce::String usage = "Usage: flashmere [--autoupdate | --help | --version]\n";

// As the window shows the image.
juce::String releaseOf(const FirmwareBaseClass& image)
{
    return image.getProductName() + " " + image.getVersion() + message::revisionText(image.getSvnNumber());
}

bool isSwitch(const juce::String& argument)
{
    return argument.equalsIgnoreCase(autoUpdateSwitch) || argument == "--help" || argument == "-h"
           || argument == "--version";
}

juce::String helpText(const FirmwareBaseClass& image)
{
    return usage + "\n"
           "Updates the firmware of a " + image.getProductName() + " pedal, connected by USB, to the one it\n"
           "carries: " + releaseOf(image) + ". Without a switch it opens its window: start\n"
           "the pedal in boot mode, connect it and press \"update\"; the window's Help\n"
           "says how.\n"
           "\n"
           "  --autoupdate  update without a person, for an installer: start as soon as\n"
           "                the pedal is found in boot mode, close when the outcome is\n"
           "                known, and say on standard error why it was not a success\n"
           "  -h, --help    show this text and exit\n"
           "  --version     show the version and the image's firmware revision and exit\n"
           "\n"
           "Exit codes:\n"
           "  0    the update succeeded, or the pedal already runs this firmware (in the\n"
           "       window: no update failed); --help, --version\n"
           "  255  (-1) the update failed; with --autoupdate also: no pedal found, another\n"
           "       copy running or no display; a command line that was not understood\n";
}
} // namespace

CommandLine CommandLine::parse(const juce::StringArray& arguments)
{
    if (arguments.isEmpty())
        return {};

    for (const auto& argument : arguments)
        if (! isSwitch(argument))
            return { Request::mistake, (argument.startsWith("-") ? "unknown switch \"" : "unexpected argument \"")
                                           + argument + "\"" };
    if (arguments.size() > 1)
        return { Request::mistake, "one switch at most, not \"" + arguments.joinIntoString(" ") + "\"" };

    const auto& only = arguments[0];
    if (only.equalsIgnoreCase(autoUpdateSwitch))
        return { Request::autoUpdate, {} };
    if (only == "--version")
        return { Request::version, {} };
    return { Request::help, {} };
}

std::optional<Answer> answerTo(const CommandLine& commandLine, const FirmwareBaseClass& image)
{
    switch (commandLine.request)
    {
        case CommandLine::Request::help:
            return Answer { helpText(image), {}, 0 };
        case CommandLine::Request::version:
            return Answer { juce::String(fullName) + " " + version + "\nFirmware image: " + releaseOf(image) + "\n", {}, 0 };
        case CommandLine::Request::mistake:
            return Answer { {}, "Flashmere: " + commandLine.mistake + "\n" + usage, -1 };
        case CommandLine::Request::window:
        case CommandLine::Request::autoUpdate:
            break;
    }
    return std::nullopt;
}

} // namespace app
