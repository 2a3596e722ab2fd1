#include "app/Application.h"
#include "support/MessageLoopTest.h"
#include "view/MainUI.h"
#include "virtual-pedal/VirtualPedal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{

// The whole program on a virtual pedal in boot mode, interactive.
class ApplicationCloseTest : public testing_support::MessageLoopTest
{
protected:
    // Once the quit is posted, the queue takes nothing more to drain.
    void TearDown() override {}

    static view::MainUI* mainWindow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<view::MainUI*>(desktop.getComponent(i)))
                return window;
        return nullptr;
    }

    // The panel's children in the order they are added: the update button, the title, the bar, its
    // label, the help button, the device line.
    static juce::Button& updateButton()
    {
        return dynamic_cast<juce::Button&>(*mainWindow()->getContentComponent()->getChildComponent(0));
    }
    static juce::String deviceLine()
    {
        return dynamic_cast<juce::Label&>(*mainWindow()->getContentComponent()->getChildComponent(5)).getText();
    }
    static double progress()
    {
        auto* bar = mainWindow()->getContentComponent()->getChildComponent(2);
        return bar->getAccessibilityHandler()->getValueInterface()->getCurrentValue();
    }

    static int questionsShown()
    {
        int shown = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            shown += dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i)) != nullptr ? 1 : 0;
        return shown;
    }
};

} // namespace

// While the firmware is being written the window's close asks first; the
// system's close (log-out, shut-down) asks nothing and has posted the quit by
// the time it returns, as Windows reads it at once. The update cut short has
// failed.
TEST_F(ApplicationCloseTest, TheSystemsCloseDuringAnUpdateAsksNothingAndEndsAtOnce)
{
    juce::String error;
    const auto config = virtualpedal::Config::parse("min_gap_ms=0", error);
    ASSERT_TRUE(config.has_value()) << error;
    // JUCE takes an application made outside its main routine for a plug-in's, unless a factory is set.
    juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*>(nullptr); };
    Application app([&config] { return virtualpedal::VirtualPedal::createLink(*config); }, {});
    app.initialise({});
    ASSERT_NE(mainWindow(), nullptr);
    ASSERT_TRUE(pumpUntil([] { return deviceLine() == "Device: Kelvo boot" && updateButton().isEnabled(); }, 15000));

    updateButton().triggerClick();
    ASSERT_TRUE(pumpUntil([] { return progress() > 0.0; }, 15000)) << "the first packet went out";

    // The window's close asks; Return keeps updating.
    mainWindow()->closeButtonPressed();
    ASSERT_TRUE(pumpUntil([] { return questionsShown() == 1; }));
    auto* question = mainWindow()->getCloseQuestion();
    ASSERT_NE(question, nullptr);
    static_cast<juce::Component*>(question)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(pumpUntil([] { return questionsShown() == 0; }));
    const auto before = progress();
    ASSERT_TRUE(pumpUntil([before] { return progress() > before; })) << "the update goes on";
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    app.systemRequestedQuit();
    EXPECT_TRUE(juce::MessageManager::getInstance()->hasStopMessageBeenSent()) << "it waited for an answer";
    EXPECT_EQ(questionsShown(), 0);
    app.shutdown();
    EXPECT_EQ(app.getApplicationReturnValue(), -1);
}
