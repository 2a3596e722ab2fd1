/*
 * Checks how the window's scale is worked out from the desktop's settings and then applied. The
 * first two tests feed plain values to the calculation: what the settings ask for, and how much of
 * that is still to be added. The last one goes through the real path: it sets the X resources,
 * lets the scale be followed, makes the window, and measures it in X pixels and in JUCE's own
 * units.
 */
#include "ViewTest.h"

#include "view/DesktopScale.h"
#include "XWindows.h"

#include <cstdlib>

using namespace view_testing;
using view::DesktopScale;

TEST(DesktopScale, TakesGdkScaleFirstThenXftDpi)
{
    // Xft.dpi counts against 96: 144 / 96 gives 1.5 and 120 / 96 gives 1.25. An unusable GDK_SCALE
    // falls through to the DPI, as "0" with 192 gives 2, and with neither usable the answer is 1.
    const struct
    {
        const char* gdkScale;
        const char* resources;
        double asked;
    } cases[] = {
        { "", "", 1.0 },
        { "", "Xft.dpi:\t96\n", 1.0 },
        { "", "Xft.dpi:\t192\n", 2.0 },
        { "", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5 },
        { "", "Xft.dpi: 120", 1.25 },
        { "2", "", 2.0 },
        { " 3 ", "", 3.0 },
        // A whole factor, as GTK takes it, before the fonts' DPI.
        { "2", "Xft.dpi:\t144\n", 2.0 },
        { "1", "Xft.dpi:\t192\n", 1.0 },
        // What is no setting says nothing.
        { "0", "Xft.dpi:\t192\n", 2.0 },
        { "1.5", "", 1.0 },
        { "two", "", 1.0 },
        { "-2", "", 1.0 },
        { "", "Xft.dpi:\t\n", 1.0 },
        { "", "Xft.dpi:\tlarge\n", 1.0 },
        { "", "Xft.dpi:\t0\n", 1.0 },
        { "", "Xft.dpi.extra:\t192\n", 1.0 },
        { "", "*dpi:\t192\n", 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DesktopScale::askedBy({ c.gdkScale, c.resources }), c.asked)
            << "GDK_SCALE [" << c.gdkScale << "] resources [" << c.resources << "]";
}

TEST(DesktopScale, AddsOnlyWhatJuceMissedAndNeverShrinks)
{
    // The result is asked / found, but at least 1: 3 on 2 leaves 1.5, while 1.5 on 2 would be 0.75
    // and becomes 1.
    const struct
    {
        double asked, found, beyond;
    } cases[] = {
        { 1.0, 1.0, 1.0 }, { 2.0, 1.0, 2.0 }, { 1.25, 1.0, 1.25 },
        // JUCE found it itself (XSETTINGS), or more.
        { 2.0, 2.0, 1.0 }, { 1.5, 2.0, 1.0 }, { 3.0, 2.0, 1.5 },
        { 0.75, 1.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(DesktopScale::beyond(c.asked, c.found), c.beyond) << c.asked << " on " << c.found;
}

// On this test's own X server, whose resources it sets as a desktop would.
class DesktopScaleWindowTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        // The scale factor and the X resources belong to the process and the server, not to the
        // window, so they are put back for the tests that follow.
        juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
        setXResources({});
        MainWindowTest::TearDown();
    }
};

TEST_F(DesktopScaleWindowTest, ScalesTheWindowByTheDesktopsXftDpi)
{
    ::unsetenv("GDK_SCALE");
    const auto logical = window->getBounds();
    ASSERT_EQ(logical.getWidth(), 650);

    // As at scale 1: nothing changes.
    DesktopScale::follow();
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    EXPECT_EQ(xSizeOf(*window), juce::Rectangle<int>(650, 270));

    // Followed before the window is made, as the application does.
    window.reset();
    setXResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    DesktopScale::follow();
    EXPECT_EQ(juce::Desktop::getInstance().getGlobalScaleFactor(), 2.0f);
    window = std::make_unique<view::MainUI>(controller);
    pumpFor(200);
    // Twice the pixels, the same layout.
    EXPECT_EQ(xSizeOf(*window), juce::Rectangle<int>(1300, 540));
    // JUCE's coordinates stay logical: 650 wide here, while the X window measures 650 x 2 = 1300.
    EXPECT_EQ(window->getWidth(), 650);
    EXPECT_EQ(panel().getChildComponent(helpButton)->getBounds(), juce::Rectangle<int>(538, 2, 94, 30));
    const auto image = window->createComponentSnapshot(window->getLocalBounds(), true, 2.0f);
    juce::FileOutputStream out(juce::File(FLASHMERE_SCREENSHOT_DIR).getChildFile("main-window-scale-2.png"));
    // A FileOutputStream opens an existing file at its end. Going back to the start and truncating
    // replaces the picture of an earlier run instead of appending to it.
    out.setPosition(0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream(image, out);
}
