#include "UsbGadget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace alsapedal
{

namespace
{

const juce::File gadgets { "/sys/kernel/config/usb_gadget" };
const juce::File controllers { "/sys/class/udc" };
constexpr const char* gadgetName = "kelvo";
constexpr const char* function = "functions/midi.kelvo";
constexpr const char* configuration = "configs/c.1";
constexpr const char* strings = "strings/0x409";  // US English
// The ids reserved for testing, so that no driver but the class driver claims it.
constexpr const char* vendorId = "0x1209";
constexpr const char* productId = "0x0001";
// The card id of the gadget's own side, by which its raw MIDI device is found.
constexpr const char* cardId = "KelvoGadget";

// How long the gadget's sound card may take to appear after binding.
constexpr int cardWaitMs = 5000;

juce::File gadget()
{
    return gadgets.getChildFile(gadgetName);
}

// One write, as configfs and sysfs take an attribute.
void writeAttribute(const juce::File& file, const juce::String& value)
{
    const int fd = open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    const auto text = value.toStdString();
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (! written)
        throw std::runtime_error("cannot write \"" + text + "\" to " + file.getFullPathName().toStdString() + ": "
                                 + std::strerror(error));
}

void makeDirectory(const juce::File& directory)
{
    if (mkdir(directory.getFullPathName().toRawUTF8(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + directory.getFullPathName().toStdString() + ": "
                                 + std::strerror(errno));
}

} // namespace

UsbGadget::UsbGadget()
{
    const auto found = controllers.findChildFiles(juce::File::findDirectories | juce::File::findFiles, false);
    if (! gadgets.isDirectory() || found.isEmpty())
        throw std::runtime_error("no USB gadget configfs at " + gadgets.getFullPathName().toStdString()
                                 + " or no device controller in " + controllers.getFullPathName().toStdString());
    controller = found.getFirst().getFileName();

    // What a run that was killed left behind.
    remove();
    try
    {
        const auto root = gadget();
        makeDirectory(root);
        writeAttribute(root.getChildFile("idVendor"), vendorId);
        writeAttribute(root.getChildFile("idProduct"), productId);
        makeDirectory(root.getChildFile("strings"));
        makeDirectory(root.getChildFile(strings));
        makeDirectory(root.getChildFile("functions"));
        makeDirectory(root.getChildFile(function));
        writeAttribute(root.getChildFile(function).getChildFile("in_ports"), "1");
        writeAttribute(root.getChildFile(function).getChildFile("out_ports"), "1");
        writeAttribute(root.getChildFile(function).getChildFile("id"), cardId);
        makeDirectory(root.getChildFile(configuration));
        const auto link = root.getChildFile(configuration).getChildFile(root.getChildFile(function).getFileName());
        if (symlink(root.getChildFile(function).getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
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
    unplug();
    remove();
}

Endpoint& UsbGadget::plugIn(const juce::String& name)
{
    unplug();
    writeAttribute(gadget().getChildFile(strings).getChildFile("product"), name);
    writeAttribute(gadget().getChildFile("UDC"), controller);
    bound = true;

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
    if (bound)
        writeAttribute(gadget().getChildFile("UDC"), "\n");
    bound = false;
}

void UsbGadget::remove()
{
    const auto root = gadget();
    if (! root.isDirectory())
        return;
    if (root.getChildFile("UDC").loadFileAsString().trim().isNotEmpty())
        writeAttribute(root.getChildFile("UDC"), "\n");
    // configfs takes its directories down one by one, innermost first.
    unlink(root.getChildFile(configuration).getChildFile(root.getChildFile(function).getFileName())
               .getFullPathName().toRawUTF8());
    for (const char* sub : { configuration, function, strings })
        rmdir(root.getChildFile(sub).getFullPathName().toRawUTF8());
    rmdir(root.getFullPathName().toRawUTF8());
}

} // namespace alsapedal
