#include "UsbGadget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace alsapedal
{

namespace
{

constexpr const char* function = "functions/midi.kelvo";
constexpr const char* configuration = "configs/c.1";
constexpr const char* strings = "strings/0x409";  // US English
// The ids reserved for testing, so that no driver but the class driver claims it.
constexpr const char* vendorId = "0x1209";
constexpr const char* productId = "0x0001";

// How long the gadget's sound card may take to appear after binding.
constexpr int cardWaitMs = 5000;

std::string failure(const std::string& what, const juce::File& file, int error)
{
    return what + " " + file.getFullPathName().toStdString() + ": " + std::strerror(error);
}

// One write, as configfs and sysfs take an attribute: 0, or the errno of the failure.
int tryWrite(const juce::File& file, const juce::String& value)
{
    const int fd = open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const auto text = value.toStdString();
    const auto written = write(fd, text.data(), text.size());
    const int error = written < 0 ? errno : (static_cast<size_t>(written) == text.size() ? 0 : EIO);
    close(fd);
    return error;
}

void writeAttribute(const juce::File& file, const juce::String& value)
{
    if (const int error = tryWrite(file, value); error != 0)
        throw std::runtime_error(failure("cannot write \"" + value.toStdString() + "\" to", file, error));
}

// Unbinds the gadget from its controller: 0, or the errno of the failure.
// The kernel answers ENODEV for a gadget that is bound to none, which is what was wanted.
int unbind(const juce::File& gadget)
{
    const int error = tryWrite(gadget.getChildFile("UDC"), "\n");
    return error == ENODEV ? 0 : error;
}

void makeDirectory(const juce::File& directory)
{
    if (mkdir(directory.getFullPathName().toRawUTF8(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error(failure("cannot make", directory, errno));
}

// The first pedal's names stay as they were; the others' are numbered from 2.
juce::String numbered(const juce::String& name, int controllerIndex)
{
    return controllerIndex == 0 ? name : name + juce::String(controllerIndex + 1);
}

} // namespace

UsbGadget::UsbGadget(const juce::File& sys, int controllerIndex)
    : cardId(numbered("KelvoGadget", controllerIndex)),
      gadget(sys.getChildFile("kernel/config/usb_gadget").getChildFile(numbered("kelvo", controllerIndex)))
{
    const auto gadgets = gadget.getParentDirectory();
    const auto controllers = sys.getChildFile("class/udc");
    juce::StringArray found;
    for (const auto& entry : controllers.findChildFiles(juce::File::findDirectories | juce::File::findFiles, false))
        found.add(entry.getFileName());
    found.sortNatural();
    if (! gadgets.isDirectory() || controllerIndex < 0 || controllerIndex >= found.size())
        throw std::runtime_error("no USB gadget configfs at " + gadgets.getFullPathName().toStdString()
                                 + " or no device controller number " + std::to_string(controllerIndex + 1) + " in "
                                 + controllers.getFullPathName().toStdString());
    controller = found[controllerIndex];

    // What a run that was killed left behind; whatever of it stays fails a step below.
    remove();
    try
    {
        makeDirectory(gadget);
        writeAttribute(gadget.getChildFile("idVendor"), vendorId);
        writeAttribute(gadget.getChildFile("idProduct"), productId);
        makeDirectory(gadget.getChildFile("strings"));
        makeDirectory(gadget.getChildFile(strings));
        makeDirectory(gadget.getChildFile("functions"));
        makeDirectory(gadget.getChildFile(function));
        writeAttribute(gadget.getChildFile(function).getChildFile("in_ports"), "1");
        writeAttribute(gadget.getChildFile(function).getChildFile("out_ports"), "1");
        writeAttribute(gadget.getChildFile(function).getChildFile("id"), cardId);
        makeDirectory(gadget.getChildFile(configuration));
        const auto link = gadget.getChildFile(configuration).getChildFile(gadget.getChildFile(function).getFileName());
        if (symlink(gadget.getChildFile(function).getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
            throw std::runtime_error("cannot add the MIDI function to the configuration: "
                                     + std::string(std::strerror(errno)));
    }
    catch (...)
    {
        remove();
        throw;
    }
}

UsbGadget::~UsbGadget()
{
    // Closed first, as for an unplug.
    midi.reset();
    if (const auto failures = remove(); ! failures.empty())
        std::cerr << "flashmere-alsa-pedal: the USB gadget was not removed whole:\n" << failures << std::flush;
}

Endpoint& UsbGadget::plugIn(const juce::String& name)
{
    unplug();
    writeAttribute(gadget.getChildFile(strings).getChildFile("product"), name);
    writeAttribute(gadget.getChildFile("UDC"), controller);

    // The gadget's card registers as it binds; its device node may follow a moment later.
    const auto deadline = juce::Time::getMillisecondCounter() + cardWaitMs;
    for (;;)
    {
        try
        {
            midi = std::make_unique<RawMidi>(cardId);
            return *midi;
        }
        catch (const std::runtime_error&)
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                throw;
        }
        juce::Thread::sleep(10);
    }
}

void UsbGadget::unplug()
{
    // Closed first: the gadget's card is removed at the unbind only when nothing holds it open.
    midi.reset();
    // Tried whether or not it was bound: a plug-in that failed after binding leaves it bound.
    if (const int error = unbind(gadget); error != 0)
        throw std::runtime_error(failure("cannot unbind the USB gadget:", gadget.getChildFile("UDC"), error));
}

std::string UsbGadget::remove()
{
    if (! gadget.isDirectory())
        return {};
    std::string failures;
    const auto note = [&failures](const std::string& what, const juce::File& file, int error) {
        failures += failure(what, file, error) + "\n";
    };

    // A gadget still bound keeps its configuration; the steps are tried all the same.
    if (const int error = unbind(gadget); error != 0)
        note("cannot unbind the USB gadget:", gadget.getChildFile("UDC"), error);
    // configfs takes its directories down one by one, innermost first; one not there is gone already.
    const auto link = gadget.getChildFile(configuration).getChildFile(gadget.getChildFile(function).getFileName());
    if (unlink(link.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
        note("cannot remove", link, errno);
    for (const auto& directory : { gadget.getChildFile(configuration), gadget.getChildFile(function),
                                   gadget.getChildFile(strings), gadget })
        if (rmdir(directory.getFullPathName().toRawUTF8()) != 0 && errno != ENOENT)
            note("cannot remove", directory, errno);
    return failures;
}

} // namespace alsapedal
