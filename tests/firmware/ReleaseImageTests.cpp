// The committed release image, read as the rest of the system reads it: split
// after every F7 into the messages that are sent one by one.

#include "protocol/Packing.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr int dataMessages = 489;
constexpr juce::uint8 modelId = 0x21;

struct Message
{
    const juce::uint8* bytes;
    int size;
};

class ReleaseImage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(juce::File(FLASHMERE_TEST_RELEASE_IMAGE).loadFileAsData(file));
        const auto* bytes = static_cast<const juce::uint8*>(file.getData());
        const auto size = static_cast<int>(file.getSize());

        int start = 0;
        for (int i = 0; i < size; ++i)
            if (bytes[i] == 0xF7)
            {
                messages.push_back({ bytes + start, i + 1 - start });
                start = i + 1;
            }
        unsplitTail = size - start;
    }

    // The payload of data message k (position k + 1), unpacked: the bytes
    // after F0 and seven data bytes of header and sub-command, up to the F7.
    juce::Array<juce::uint8> unpackData(int k) const
    {
        const auto& m = messages.at(static_cast<size_t>(k + 1));
        return protocol::packing::unpack(m.bytes + 8, m.size - 9);
    }

    juce::MemoryBlock file;
    std::vector<Message> messages;
    int unsplitTail = 0;
};

std::vector<juce::uint8> bytesOf(const Message& m, int from, int count)
{
    return { m.bytes + from, m.bytes + from + count };
}

} // namespace

TEST_F(ReleaseImage, SplitsAfterEveryF7IntoStartDataMessagesAndEnd)
{
    EXPECT_EQ(file.getSize(), 292929u);
    ASSERT_EQ(messages.size(), 491u);
    EXPECT_EQ(unsplitTail, 0) << "the last split must end at the image's last byte";

    EXPECT_EQ(messages.front().size, 9);
    EXPECT_EQ(messages.back().size, 9);
    for (int k = 0; k < dataMessages; ++k)
        EXPECT_EQ(messages[static_cast<size_t>(k + 1)].size, 599) << "data message " << k;
}

TEST_F(ReleaseImage, HasOnlySevenBitBytesBetweenEachF0AndF7)
{
    for (size_t i = 0; i < messages.size(); ++i)
    {
        const auto& m = messages[i];
        ASSERT_EQ(m.bytes[0], 0xF0) << "message " << i;
        for (int k = 1; k < m.size - 1; ++k)
            ASSERT_LT(m.bytes[k], 0x80) << "message " << i << ", byte " << k;
    }
}

TEST_F(ReleaseImage, CarriesModelId21AndItsCommandInEveryHeader)
{
    EXPECT_EQ(static_cast<const juce::uint8*>(file.getData())[5], modelId);

    const std::vector<juce::uint8> start { 0xF0, 0x00, 0x20, 0x1F, 0x00, modelId, 0x51, 0x01, 0xF7 };
    const std::vector<juce::uint8> end { 0xF0, 0x00, 0x20, 0x1F, 0x00, modelId, 0x52, 0x01, 0xF7 };
    const std::vector<juce::uint8> dataHeader { 0xF0, 0x00, 0x20, 0x1F, 0x00, modelId, 0x52, 0x00 };

    EXPECT_EQ(bytesOf(messages.front(), 0, 9), start);
    EXPECT_EQ(bytesOf(messages.back(), 0, 9), end);
    for (int k = 0; k < dataMessages; ++k)
        EXPECT_EQ(bytesOf(messages[static_cast<size_t>(k + 1)], 0, 8), dataHeader) << "data message " << k;
}

TEST_F(ReleaseImage, DataMessagesUnpackToTheirIndexTheCountAnd512Bytes)
{
    const auto first = unpackData(0);
    const auto last = unpackData(dataMessages - 1);
    ASSERT_EQ(first.size(), 516);
    ASSERT_EQ(last.size(), 516);
    EXPECT_EQ(std::vector<juce::uint8>(first.begin(), first.begin() + 4), (std::vector<juce::uint8> { 0x00, 0x00, 0x01, 0xE9 }));
    EXPECT_EQ(std::vector<juce::uint8>(last.begin(), last.begin() + 4), (std::vector<juce::uint8> { 0x01, 0xE8, 0x01, 0xE9 }));

    for (int k = 0; k < dataMessages; ++k)
    {
        const auto packet = unpackData(k);
        ASSERT_EQ(packet.size(), 516) << "data message " << k;
        EXPECT_EQ((packet[0] << 8) | packet[1], k);
        EXPECT_EQ((packet[2] << 8) | packet[3], dataMessages);

        // The last group is a top-bits byte and five bytes; its two low bits belong to no byte, yet are set.
        const auto& m = messages[static_cast<size_t>(k + 1)];
        EXPECT_EQ(m.bytes[m.size - 7] & 0x03, 0x03) << "data message " << k;
    }
}
