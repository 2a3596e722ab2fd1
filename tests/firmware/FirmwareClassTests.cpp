/*
 * Checks that the firmware object built into the program carries the image file, product name,
 * version and revision that the build macros name. One further test pins those facts for the
 * default release and skips itself for another image. The remaining tests use a small subclass,
 * which can write the base class's size, to show the state without an image and the 32-bit cut in
 * getSize.
 */
#include "firmware/FirmwareClass.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

// A base with no image behind it, whose size a test may set.
class BareFirmware final : public FirmwareBaseClass
{
public:
    BareFirmware() : FirmwareBaseClass("Kelvo", "1.1.00", 1550) {}

    void setSize(std::int64_t imageSize) { size = imageSize; }
};

} // namespace

TEST(FirmwareClass, HoldsExactlyTheImageFileAndTheFactsThisBuildWasGiven)
{
    juce::MemoryBlock file;
    ASSERT_TRUE(juce::File(FLASHMERE_TEST_BUILD_IMAGE).loadFileAsData(file));

    const FirmwareClass firmware;

    ASSERT_EQ(firmware.getSize(), file.getSize());
    EXPECT_EQ(juce::MemoryBlock(firmware.getData(), firmware.getSize()), file);
    EXPECT_EQ(firmware.getProductName(), FLASHMERE_TEST_BUILD_PRODUCT_NAME);
    EXPECT_EQ(firmware.getVersion(), FLASHMERE_TEST_BUILD_VERSION);
    EXPECT_EQ(firmware.getSvnNumber(), FLASHMERE_TEST_BUILD_SVN);
}

// The release that a build without settings carries; a build for another
// release is checked by the test above only.
TEST(FirmwareClass, ByDefaultCarriesKelvo1_1_00Revision1550)
{
    // Compares the two paths, not the contents, and skips rather than fails because other facts
    // are expected for another image.
    if (juce::File(FLASHMERE_TEST_BUILD_IMAGE) != juce::File(FLASHMERE_TEST_RELEASE_IMAGE))
        GTEST_SKIP() << "built for another release: " << FLASHMERE_TEST_BUILD_IMAGE;

    const FirmwareClass firmware;
    EXPECT_EQ(firmware.getProductName(), "Kelvo");
    EXPECT_EQ(firmware.getVersion(), "1.1.00");
    EXPECT_EQ(firmware.getSvnNumber(), 1550);
}

TEST(FirmwareBaseClass, HasNoImageUntilItsClassSetsOne)
{
    const BareFirmware firmware;

    EXPECT_EQ(firmware.getData(), nullptr);
    EXPECT_EQ(firmware.getSize(), 0u);
}

TEST(FirmwareBaseClass, GivesTheLow32BitsOfTheSize)
{
    BareFirmware firmware;

    firmware.setSize(std::numeric_limits<juce::uint32>::max());
    EXPECT_EQ(firmware.getSize(), std::numeric_limits<juce::uint32>::max());

    // 2^32 + 5 is 4294967301; the bit above the low 32 is dropped, which leaves 5.
    firmware.setSize((std::int64_t { 1 } << 32) + 5);
    EXPECT_EQ(firmware.getSize(), 5u);
}
