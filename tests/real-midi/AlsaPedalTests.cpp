// The pieces of flashmere-alsa-pedal that need no sound card: run on the host.

#include "MessageAssembler.h"
#include "PortBridge.h"
#include "RawMidi.h"
#include "UsbGadget.h"

#include "midi/Ports.h"
#include "virtual-pedal/VirtualPedal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{

using Bytes = std::vector<juce::uint8>;
using testing::ElementsAre;

Bytes bytesOf(const juce::MidiMessage& message)
{
    return { message.getRawData(), message.getRawData() + message.getRawDataSize() };
}

struct StreamCase
{
    const char* what;
    Bytes stream;
    std::vector<Bytes> messages;
};

TEST(MessageAssembler, MakesWholeMessagesOfAByteStreamHoweverItIsCut)
{
    const StreamCase cases[] = {
        { "SysEx", { 0xF0, 0x00, 0x21, 0xF7 }, { { 0xF0, 0x00, 0x21, 0xF7 } } },
        { "a clock inside a SysEx comes out first", { 0xF0, 0x01, 0xF8, 0x02, 0xF7 },
          { { 0xF8 }, { 0xF0, 0x01, 0x02, 0xF7 } } },
        { "running status", { 0x90, 0x3C, 0x40, 0x3E, 0x41 }, { { 0x90, 0x3C, 0x40 }, { 0x90, 0x3E, 0x41 } } },
        { "a SysEx cut off by a status is lost", { 0xF0, 0x01, 0xB0, 0x07, 0x64 }, { { 0xB0, 0x07, 0x64 } } },
        { "SysEx ends running status", { 0x90, 0x3C, 0x40, 0xF0, 0xF7, 0x3E, 0x41 },
          { { 0x90, 0x3C, 0x40 }, { 0xF0, 0xF7 } } },
        { "data bytes with no status are dropped", { 0x3C, 0x40, 0xC0, 0x05 }, { { 0xC0, 0x05 } } },
    };

    for (const auto& c : cases)
    {
        // Whole, and one byte at a time: where the reads cut the stream must not matter.
        for (const size_t piece : { c.stream.size(), size_t { 1 } })
        {
            SCOPED_TRACE(std::string(c.what) + (piece == 1 ? ", byte by byte" : ", whole"));
            alsapedal::MessageAssembler assembler;
            std::vector<Bytes> out;
            for (size_t at = 0; at < c.stream.size(); at += piece)
                assembler.feed(c.stream.data() + at, std::min(piece, c.stream.size() - at),
                               [&out](const juce::MidiMessage& m) { out.push_back(bytesOf(m)); });
            EXPECT_EQ(out, c.messages);
        }
    }
}

// An endpoint that the test feeds and that records what it is sent.
class FakeEndpoint final : public alsapedal::Endpoint
{
public:
    std::vector<pollfd> pollDescriptors() const override { return {}; }

    void receive(const std::function<void(const juce::MidiMessage&)>& callback) override
    {
        for (const auto& bytes : incoming)
            callback(juce::MidiMessage(bytes.data(), static_cast<int>(bytes.size())));
        incoming.clear();
    }

    void send(const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        sent.push_back(bytesOf(message));
    }

    std::vector<Bytes> sentSoFar()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return sent;
    }

    std::vector<Bytes> incoming;

private:
    std::mutex lock;
    std::vector<Bytes> sent;
};

const Bytes probe { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x00, 0xF7 };
const Bytes ack { 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x01, 0xF7 };

TEST(PortBridge, MovesMessagesBothWaysAndTheModelDecidesWhatComesBack)
{
    juce::String error;
    virtualpedal::VirtualPedal pedal(*virtualpedal::Config::parse("through=Midi Through;ports=Synth;ack_ms=200", error));
    auto ports = pedal.createPorts();
    const auto listed = ports->getInputs();

    FakeEndpoint through, synth, kelvo;
    alsapedal::PortBridge throughBridge(*ports, listed[0].identifier, through);
    alsapedal::PortBridge synthBridge(*ports, listed[1].identifier, synth);
    auto kelvoBridge = std::make_unique<alsapedal::PortBridge>(*ports, listed[2].identifier, kelvo);
    for (auto* endpoint : { &through, &synth, &kelvo })
        endpoint->incoming = { probe };
    throughBridge.forwardReceived();
    synthBridge.forwardReceived();
    kelvoBridge->forwardReceived();

    EXPECT_THAT(through.sentSoFar(), ElementsAre(probe));
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (kelvo.sentSoFar().empty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(5);
    EXPECT_THAT(kelvo.sentSoFar(), ElementsAre(ack));
    EXPECT_TRUE(synth.sentSoFar().empty());

    // Gone with its bridge: an answer due later reaches the endpoint no more.
    kelvo.incoming = { probe };
    kelvoBridge->forwardReceived();
    kelvoBridge.reset();
    juce::Thread::sleep(400);
    EXPECT_THAT(kelvo.sentSoFar(), ElementsAre(ack));
}

// A pipe that holds one page stands in for the device's buffer; both ends never block.
struct Pipe
{
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
        readEnd = fds[0];
        writeEnd = fds[1];
        if (fcntl(writeEnd, F_SETPIPE_SZ, capacity) != capacity)
            throw std::runtime_error("cannot make the pipe's buffer one page");
    }
    ~Pipe()
    {
        close(readEnd);
        close(writeEnd);
    }

    long write(const juce::uint8* data, size_t size) const
    {
        const auto written = ::write(writeEnd, data, size);
        return written < 0 ? -errno : written;
    }

    int writeWhole(const Bytes& bytes, int timeoutMs) const
    {
        return alsapedal::writeWhole(
            bytes.data(), bytes.size(), [this](const juce::uint8* data, size_t size) { return write(data, size); },
            { { writeEnd, POLLOUT, 0 } }, timeoutMs);
    }

    static constexpr int capacity = 4096;
    int readEnd = -1;
    int writeEnd = -1;
};

Bytes sysEx(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<juce::uint8>(i % 0x80);
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

TEST(RawMidiSend, AMessageLargerThanTheRoomGoesOutWholeAsTheReaderMakesRoom)
{
    const Pipe pipe;
    const auto message = sysEx(16 * Pipe::capacity);
    Bytes received;
    // A reader slower than the writer: the writes are cut short, and some find no room at all.
    std::thread reader([&] {
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        juce::uint8 chunk[1000];
        while (received.size() < message.size() && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd fd { pipe.readEnd, POLLIN, 0 };
            poll(&fd, 1, 100);
            const auto got = read(pipe.readEnd, chunk, sizeof(chunk));
            if (got > 0)
                received.insert(received.end(), chunk, chunk + got);
            juce::Thread::sleep(1);
        }
    });

    EXPECT_EQ(pipe.writeWhole(message, 10000), 0);
    reader.join();
    EXPECT_EQ(received, message);
}

TEST(RawMidiSend, ReportsAMessageThatFindsNoRoomForItsRest)
{
    // No one reads: the first page goes, the rest waits and gives up.
    const Pipe pipe;
    EXPECT_EQ(pipe.writeWhole(sysEx(2 * Pipe::capacity), 50), -ETIMEDOUT);
    juce::uint8 chunk[2 * Pipe::capacity];
    EXPECT_EQ(read(pipe.readEnd, chunk, sizeof(chunk)), Pipe::capacity);
}

TEST(RawMidiSend, RetriesAnInterruptedWriteAndStopsAtAnError)
{
    struct Case
    {
        const char* what;
        std::deque<long> answers;  // each write's: bytes taken (at most what is left), or -errno
        int result;
        size_t taken;
    };
    const Case cases[] = {
        { "interrupted before it took anything", { -EINTR, 8 }, 0, 8 },
        { "interrupted after a part", { 3, -EINTR, 5 }, 0, 8 },
        { "an error after a part", { 3, -EIO }, -EIO, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto answers = c.answers;
        size_t taken = 0;
        const auto result = alsapedal::writeWhole(
            probe.data(), probe.size(),
            [&](const juce::uint8*, size_t size) {
                const long answer = answers.front();
                answers.pop_front();
                if (answer > 0)
                    taken += std::min(static_cast<size_t>(answer), size);
                return answer;
            },
            {}, 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(taken, c.taken);
        EXPECT_TRUE(answers.empty());
    }
}

// A folder of this run's own in the temporary folder, made in one step, so
// that two suites run at once on one machine never share one.
juce::File ownTemporaryFolder(const juce::String& prefix)
{
    auto path = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getChildFile(prefix + "-XXXXXX")
                    .getFullPathName()
                    .toStdString();
    if (mkdtemp(path.data()) == nullptr)
        throw std::runtime_error("no temporary folder of its own");
    return juce::File(path);
}

// A stand-in for /sys: a device controller, and a gadget's folders and
// attributes as configfs shows them (a plain folder makes neither by itself).
class FakeSys
{
public:
    // A second controller, and the folders of the gadget that is named so.
    explicit FakeSys(const juce::String& gadgetName = "kelvo")
        : gadget(root.getChildFile("kernel/config/usb_gadget").getChildFile(gadgetName))
    {
        root.getChildFile("class/udc/dummy_udc.0").createDirectory();
        root.getChildFile("class/udc/dummy_udc.1").createDirectory();
        for (const char* folder : { "configs", "functions/midi.kelvo", "strings/0x409" })
            gadget.getChildFile(folder).createDirectory();
        for (const auto& attribute : attributes())
            attribute.create();
        udc().create();
    }
    ~FakeSys() { root.deleteRecursively(); }

    juce::File udc() const { return gadget.getChildFile("UDC"); }

    // configfs takes a folder's attributes with it; here they go first, all but UDC.
    void dropAttributes() const
    {
        for (const auto& attribute : attributes())
            attribute.deleteFile();
    }

    const juce::File root { ownTemporaryFolder("fake-sys") };
    const juce::File gadget;

private:
    juce::Array<juce::File> attributes() const
    {
        juce::Array<juce::File> files;
        for (const char* name : { "idVendor", "idProduct", "functions/midi.kelvo/in_ports",
                                  "functions/midi.kelvo/out_ports", "functions/midi.kelvo/id",
                                  "strings/0x409/product" })
            files.add(gadget.getChildFile(name));
        return files;
    }
};

TEST(UsbGadget, TakesItsTreeDownEvenWhenItCannotBeUnbound)
{
    const FakeSys sys;
    auto gadget = std::make_unique<alsapedal::UsbGadget>(sys.root);
    ASSERT_TRUE(sys.gadget.getChildFile("configs/c.1/midi.kelvo").isSymbolicLink());

    // A UDC that reads as bound and takes no write.
    ASSERT_TRUE(sys.udc().deleteFile());
    ASSERT_TRUE(juce::File("/proc/version").createSymbolicLink(sys.udc(), true));
    EXPECT_THROW(gadget->unplug(), std::runtime_error);

    // The destructor throws nothing and goes on with the steps after the unbind.
    sys.dropAttributes();
    gadget.reset();
    for (const char* removed : { "configs/c.1", "functions/midi.kelvo", "strings/0x409" })
        EXPECT_FALSE(sys.gadget.getChildFile(removed).exists()) << removed;
}

TEST(UsbGadget, UnbindsWhetherOrNotItReadsAsBound)
{
    const FakeSys sys;
    {
        alsapedal::UsbGadget gadget(sys.root);
        sys.udc().replaceWithText({});
        gadget.unplug();
        EXPECT_EQ(sys.udc().loadFileAsString(), "\n");
        sys.udc().replaceWithText({});
        sys.dropAttributes();
    }
    EXPECT_EQ(sys.udc().loadFileAsString(), "\n");
}

// A second pedal has a gadget and a card of its own, and a third finds no controller.
TEST(UsbGadget, ASecondPedalHasItsOwnGadgetAndCard)
{
    const FakeSys sys("kelvo2");
    {
        alsapedal::UsbGadget gadget(sys.root, 1);
        EXPECT_EQ(sys.gadget.getChildFile("functions/midi.kelvo/id").loadFileAsString(), "KelvoGadget2");
        sys.dropAttributes();
    }
    EXPECT_THROW(alsapedal::UsbGadget(sys.root, 2), std::runtime_error);
}

} // namespace
