#pragma once

#include "controller/ControllerIF.h"
#include "support/MessageLoopTest.h"
#include "support/MessageRecord.h"
#include "view/HelpWindow.h"
#include "view/MainUI.h"
#include "view/Updater.h"
#include "XErrors.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace view_testing
{

// The panel's children in the order they are added, which is also their z-order.
enum PanelChild
{
    updateButton,
    titleLabel,
    progressBar,
    progressLabel,
    helpButton,
    deviceLabel,
    statusLabel,
    panelChildCount
};

// A main window talking to a controller that only records, opened for each test.
class MainWindowTest : public testing_support::MessageLoopTest
{
protected:
    void SetUp() override
    {
        ignoreXErrorsAsAnApplicationDoes();
        window = std::make_unique<view::MainUI>(controller);
    }

    void TearDown() override
    {
        window.reset();
        MessageLoopTest::TearDown();
    }

    view::Updater& panel() { return dynamic_cast<view::Updater&>(*window->getContentComponent()); }

    template <typename Child>
    Child& child(PanelChild which)
    {
        return dynamic_cast<Child&>(*panel().getChildComponent(which));
    }

    juce::Label& label(PanelChild which) { return child<juce::Label>(which); }
    juce::TextButton& button(PanelChild which) { return child<juce::TextButton>(which); }

    // The bar's own value, as given to it, unclamped.
    double progress()
    {
        auto* handler = child<juce::ProgressBar>(progressBar).getAccessibilityHandler();
        return handler != nullptr ? handler->getValueInterface()->getCurrentValue() : -1.0;
    }

    // Posts to the main window, which forwards all but help responses to the panel.
    void send(message::BaseMessage* message) { window->sendMessage(message); }

    // Returns once everything queued so far, and what the main window forwards
    // of it, has been delivered: the queue is first in, first out, and the
    // marker goes round it twice, as a forwarded message does.
    static void deliverAll()
    {
        const auto done = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([done] { juce::MessageManager::callAsync([done] { *done = true; }); });
        ASSERT_TRUE(pumpUntil([done] { return *done; }));
    }

    // The help windows that exist in this process, shown or hidden.
    static std::vector<view::HelpWindow*> helpWindows()
    {
        std::vector<view::HelpWindow*> found;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* help = dynamic_cast<view::HelpWindow*>(desktop.getComponent(i)))
                found.push_back(help);
        return found;
    }

    static juce::Rectangle<int> centredOnMainDisplay(int width, int height)
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.withSizeKeepingCentre(width, height);
    }

    // What the window shows, as a person would see it; also saved for a person to look at.
    static juce::Image snapshot(juce::Component& window, const juce::String& name)
    {
        const auto image = window.createComponentSnapshot(window.getLocalBounds());
        const juce::File folder(FLASHMERE_SCREENSHOT_DIR);
        EXPECT_TRUE(folder.createDirectory());
        const auto file = folder.getChildFile(name + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        EXPECT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE(png.writeImageToStream(image, out));
        return image;
    }

    // The columns of the area, in the image's coordinates, that hold text or
    // lines: pixels much darker than the light window. Empty when there are none.
    static juce::Range<int> inkColumns(const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::Range<int> ink;
        bool any = false;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (image.getPixelAt(x, y).getPerceivedBrightness() < 0.45f)
                {
                    ink = any ? ink.getUnionWith(juce::Range<int>(x, x + 1)) : juce::Range<int>(x, x + 1);
                    any = true;
                    break;
                }
        return ink;
    }

    // Where a child is drawn, in the window's coordinates.
    static juce::Rectangle<int> boundsIn(juce::Component& window, juce::Component& child)
    {
        return window.getLocalArea(&child, child.getLocalBounds());
    }

    testing_support::Recording<controller::ControllerIF> controller;
    std::unique_ptr<view::MainUI> window;
};

} // namespace view_testing
