// The image tools as the build and a release engineer run them: the generator
// that made the committed image, and the embedder that checks an image and
// stops the build with one line when it breaks a rule.

#include "protocol/Packing.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

namespace
{

// Byte counts that include the F0 and F7 of a message. The end message starts at 9 + 489 * 599 =
// 292920. Offsets are worked out from these numbers, not searched for, so they must match the
// release image.
constexpr int startSize = 9;
constexpr int dataSize = 599;
constexpr int dataMessages = 489;
constexpr int endOffset = startSize + dataMessages * dataSize;

// Offset of data message k (packet index k) in the release image.
constexpr int dataOffset(int k) { return startSize + k * dataSize; }

struct ToolRun
{
    int exitCode;
    juce::StringArray lines;
};

ToolRun run(const juce::StringArray& command)
{
    juce::ChildProcess process;
    // A test that expects failure would accept -1 as a nonzero exit. It still fails, because this
    // line does not begin with the image path and linesAbout drops it.
    if (! process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, { "cannot start " + command[0] } };

    // The output is read to its end before the wait, since a tool that fills the pipe would block
    // until it is read.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    // Passed on, so that a sanitizer's report from the tool fails the test
    // even where the tool was expected to fail.
    std::cerr << output;
    return { static_cast<int>(process.getExitCode()), juce::StringArray::fromLines(output.trimEnd()) };
}

// Loads the file anew on each call, so a caller may damage the block it gets.
juce::MemoryBlock releaseImage()
{
    juce::MemoryBlock bytes;
    juce::File(FLASHMERE_TEST_RELEASE_IMAGE).loadFileAsData(bytes);
    return bytes;
}

// Unlike replaceWithData, keeps an empty file rather than deleting it.
bool write(const juce::File& file, const juce::MemoryBlock& bytes)
{
    // appendData adds at the end of a file, so the old one must go first; otherwise each broken
    // image would follow the one before it.
    return file.deleteFile() && file.create().wasOk() && file.appendData(bytes.getData(), bytes.getSize());
}

juce::uint8& at(juce::MemoryBlock& image, int offset)
{
    return static_cast<juce::uint8*>(image.getData())[offset];
}

// Data message k with another packet count, packed again.
void setCount(juce::MemoryBlock& image, int k, int count)
{
    // The payload lies between 8 leading bytes and the F7, so 599 - 9 = 590 packed bytes hold 516
    // unpacked ones. The count is in bytes 2 and 3, high byte first: 490 becomes 01 EA. EA cannot
    // stand unpacked inside a message, hence the round trip through the packing. The packet keeps
    // its length, so the result fits the same place.
    auto* payload = static_cast<juce::uint8*>(image.getData()) + dataOffset(k) + 8;
    auto packet = protocol::packing::unpack(payload, dataSize - 9);
    packet.set(2, static_cast<juce::uint8>(count >> 8));
    packet.set(3, static_cast<juce::uint8>(count & 0xFF));
    const auto packed = protocol::packing::pack(packet.getRawDataPointer(), packet.size());
    std::copy(packed.begin(), packed.end(), payload);
}

void swapDataMessages(juce::MemoryBlock& image, int k)
{
    // Copied out first, because the next line overwrites message k. Equal lengths mean that no
    // other message moves.
    juce::MemoryBlock first(static_cast<juce::uint8*>(image.getData()) + dataOffset(k), dataSize);
    image.copyFrom(static_cast<juce::uint8*>(image.getData()) + dataOffset(k + 1), dataOffset(k), dataSize);
    image.copyFrom(first.getData(), dataOffset(k + 1), dataSize);
}

// Each test gets its own pair of temporary file names, and the files are deleted with the fixture.
class ImageTools : public ::testing::Test
{
protected:
    juce::TemporaryFile image { ".syx" };
    juce::TemporaryFile source { ".cpp" };

    ToolRun embed(const juce::File& file) const
    {
        return run({ FLASHMERE_TEST_EMBED_IMAGE, file.getFullPathName(), source.getFile().getFullPathName() });
    }

    // Lines that the embedder gave about this image (a debug build of the
    // framework may print its own banner first).
    static juce::StringArray linesAbout(const ToolRun& result, const juce::File& file)
    {
        juce::StringArray found;
        for (const auto& line : result.lines)
            if (line.startsWith(file.getFullPathName() + ": "))
                found.add(line);
        return found;
    }
};

} // namespace

TEST_F(ImageTools, GeneratorMakesTheCommittedImageByteForByte)
{
    const auto made = run({ FLASHMERE_TEST_MAKE_IMAGE, image.getFile().getFullPathName() });
    ASSERT_EQ(made.exitCode, 0) << made.lines.joinIntoString("\n");

    juce::MemoryBlock bytes;
    ASSERT_TRUE(image.getFile().loadFileAsData(bytes));
    EXPECT_TRUE(bytes == releaseImage());
}

TEST_F(ImageTools, EmbedderTakesTheReleaseImageAndWritesItsArray)
{
    const auto result = embed(juce::File(FLASHMERE_TEST_RELEASE_IMAGE));

    EXPECT_EQ(result.exitCode, 0) << result.lines.joinIntoString("\n");
    // That the array holds the whole image is seen in FirmwareClass, which is built from it.
    EXPECT_TRUE(source.getFile().loadFileAsString().contains(
        "const std::uint8_t imageData[] = {\n    0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x51, 0x01, 0xF7,"));
}

TEST_F(ImageTools, EmbedderRejectsAnUnreadableFile)
{
    const auto missing = image.getFile().getSiblingFile("no-such-image.syx");
    const auto result = embed(missing);

    EXPECT_NE(result.exitCode, 0);
    // This report has no offset, and comparing the joined lines also shows that there is only one.
    EXPECT_EQ(linesAbout(result, missing).joinIntoString("\n"), missing.getFullPathName() + ": cannot be read");
}

TEST_F(ImageTools, EmbedderStopsAtTheFirstBrokenRuleWithOneLine)
{
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> breakImage;
        // Counted in the broken image, after bytes were added or removed.
        int offset;
        const char* rule;  // a part of the rule's text
    };

    // An F7 at 1806 + 100 = 1906 ends message 3 early, so the report names the byte after it,
    // 1907, while an 80 in the same place is reported at 1906 itself. One byte less in message 5
    // leaves 589 packed bytes: 73 groups of 8 give 511 and the last 5 give 4, so 515. Without the
    // last data message the indexes still run in order from 0 to 487, and the count of 489 is what
    // fails, at the first data message.
    const Case cases[] = {
        { "F7 inside a data message", [](auto& m) { at(m, dataOffset(3) + 100) = 0xF7; },
          dataOffset(3) + 101, "F7 inside a message" },
        { "byte of 80 or above", [](auto& m) { at(m, dataOffset(3) + 100) = 0x80; },
          dataOffset(3) + 100, "byte 80 inside a message" },
        { "byte between two messages", [](auto& m) { m.insert("\x00", 1, startSize); },
          startSize, "bytes between messages" },
        { "truncated last message", [](auto& m) { m.setSize(m.getSize() - 1); },
          endOffset, "not ended by F7" },
        { "empty image", [](auto& m) { m.setSize(0); }, 0, "empty" },
        { "another maker in a header", [](auto& m) { at(m, dataOffset(7) + 2) = 0x21; },
          dataOffset(7) + 2, "header 00 20 1F 00" },
        { "wrong model id in one header", [](auto& m) { at(m, dataOffset(100) + 5) = 0x22; },
          dataOffset(100) + 5, "model id 22 differs from 21" },
        { "no start message first", [](auto& m) { m.removeSection(0, startSize); },
          0, "first message is not a firmware start" },
        { "no end message last", [](auto& m) { m.setSize(endOffset); },
          dataOffset(dataMessages - 1), "last message is not a firmware end" },
        { "start message in the middle", [](auto& m) { const juce::MemoryBlock start(m.getData(), startSize);
                                                       // Inserts from a copy, because growing the block may
                                                       // move its memory and leave a pointer into it stale.
                                                       m.insert(start.getData(), startSize, dataOffset(5)); },
          dataOffset(5), "not a firmware data message" },
        { "data message one byte short", [](auto& m) { m.removeSection(dataOffset(5) + 300, 1); },
          dataOffset(5), "unpacks to 515 bytes, not 516" },
        { "index out of order", [](auto& m) { swapDataMessages(m, 10); },
          dataOffset(10), "packet index 11 out of order (expected 10)" },
        { "count that changes", [](auto& m) { setCount(m, 200, 490); },
          dataOffset(200), "packet count 490 differs from 489" },
        { "count unlike the number of data messages", [](auto& m) { m.removeSection(dataOffset(dataMessages - 1), dataSize); },
          dataOffset(0), "packet count 489 differs from the 488 data messages" },
        { "no data message", [](auto& m) { m.removeSection(startSize, dataMessages * dataSize); },
          startSize, "no firmware data message" },
        { "only a start message", [](auto& m) { m.setSize(startSize); },
          startSize, "without a firmware end" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto broken = releaseImage();
        c.breakImage(broken);
        ASSERT_TRUE(write(image.getFile(), broken));

        const auto result = embed(image.getFile());

        EXPECT_NE(result.exitCode, 0);
        const auto lines = linesAbout(result, image.getFile());
        // A second line would mean that the embedder went on after the first broken rule. The
        // check must also stop the test here, since lines[0] is read below.
        ASSERT_EQ(lines.size(), 1) << result.lines.joinIntoString("\n");
        // The colon after the number keeps an expected offset of 9 from matching 90.
        const auto prefix = image.getFile().getFullPathName() + ": offset " + juce::String(c.offset) + ": ";
        EXPECT_TRUE(lines[0].startsWith(prefix) && lines[0].contains(c.rule)) << lines[0];
    }
}
