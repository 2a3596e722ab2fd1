/*
 * Works the main window by key presses and through its accessibility handlers, and checks what the
 * controller is sent and what a screen reader would be told. The fixture adds an announcement
 * listener to the main-window fixture and collects each announced text in a list. Tests put the
 * window into a state by sending it messages, run the message loop until these are delivered, then
 * press, focus or query the controls. Requests from the buttons come back through the controller's
 * record, which tests clear first where earlier presses could have left entries.
 */
#include "ViewTest.h"

#include "message/Messages.h"
#include "view/Announcer.h"
#include "view/Button.h"

using namespace view_testing;
using message::MessageType;

namespace
{

// Checks with EXPECT because GoogleTest's ASSERT macros return void and cannot stand in a function
// that returns a reference. The component's name goes into the failure text.
juce::AccessibilityHandler& handlerOf(juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    EXPECT_NE(handler, nullptr) << component.getName();
    return *handler;
}

} // namespace

class KeyboardAndScreenReaderTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The listener is installed through a static function and captures this fixture, so it
        // must be taken away again before the fixture dies.
        view::Announcer::setListener([this](const juce::String& text) { announced.add(text); });
    }

    void TearDown() override
    {
        // Cleared before the base class takes its part down, so that nothing announced from then
        // on is written into this test's list.
        view::Announcer::setListener({});
        MainWindowTest::TearDown();
    }

    // A key as the desktop delivers it: to the component with the keyboard focus, then its parents.
    void press(int keyCode, juce::juce_wchar character = 0)
    {
        window->getPeer()->handleKeyPress(juce::KeyPress(keyCode, juce::ModifierKeys(), character));
    }

    bool focus(PanelChild which)
    {
        // The focus may come only after the message loop has run, so the grab is followed by a
        // wait. The false argument asks for the focus on the button itself, not on one of its
        // children. Callers assert the result, since a key pressed without the focus would go
        // elsewhere.
        button(which).grabKeyboardFocus();
        return pumpUntil([&] { return button(which).hasKeyboardFocus(false); });
    }

    // Texts in the order they were announced. Repeats are kept, so a text announced twice shows up
    // twice.
    juce::StringArray announced;
};

TEST_F(KeyboardAndScreenReaderTest, SpaceAndReturnPressTheFocusedButtonOnly)
{
    const struct
    {
        PanelChild focused;
        MessageType request;
    } buttons[] = { { updateButton, MessageType::UpdateRequest }, { helpButton, MessageType::HelpRequest } };

    // Four rounds: each of the two buttons with Space and with Return.
    for (const auto& b : buttons)
        for (const auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
        {
            SCOPED_TRACE(juce::String(b.focused) + " key " + juce::String(key));
            controller.clear();
            // A press on "update" turns that button off, so it is turned on again before each
            // round. Otherwise the Return round would meet a disabled button left by the Space
            // round.
            send(new message::UpdateButtonEnable());
            deliverAll();
            ASSERT_TRUE(focus(b.focused));

            press(key, key == juce::KeyPress::spaceKey ? ' ' : 0);
            // Waits for the first request, then delivers whatever else is queued, so that a second
            // request from the same key would spoil the comparison of types.
            ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
            deliverAll();
            EXPECT_EQ(controller.types(), std::vector<int> { message::code(b.request) });
        }

    // Other keys press nothing, and a button that is off takes no key.
    controller.clear();
    ASSERT_TRUE(focus(helpButton));
    press('a', 'a');
    press(juce::KeyPress::escapeKey);
    send(new message::UpdateButtonDisable());
    deliverAll();
    // Given straight to the button, because the keyboard focus is on "Help" and a key sent through
    // the window would go there. The cast reaches the public keyPressed of Component, which Button
    // overrides as protected.
    static_cast<juce::Component&>(button(updateButton)).keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys(), ' '));
    // The absence of a request cannot be waited for by a condition, so the loop runs for a fixed
    // time in which a late one would arrive.
    pumpFor(200);
    EXPECT_EQ(controller.count(), 0u);
}

TEST_F(KeyboardAndScreenReaderTest, TheWindowHandsItsFocusToTheFirstButtonAndTabToTheNext)
{
    // As when the desktop activates the window: the keyboard reaches a button at once.
    window->getPeer()->handleFocusGain();
    ASSERT_TRUE(pumpUntil([&] { return button(helpButton).hasKeyboardFocus(false); }));
    press(juce::KeyPress::tabKey);
    EXPECT_TRUE(button(updateButton).hasKeyboardFocus(false));
    // With two buttons in the round, the second Tab must come back to the first.
    press(juce::KeyPress::tabKey, 0);
    EXPECT_TRUE(button(helpButton).hasKeyboardFocus(false)) << "round again";
}

TEST_F(KeyboardAndScreenReaderTest, TheFocusedButtonWearsADarkRing)
{
    // The ring's pixels, along the middle of the button's left edge, inside its border.
    const auto ringPixels = [this](PanelChild which) {
        auto& b = button(which);
        const auto image = b.createComponentSnapshot(b.getLocalBounds());
        int count = 0;
        // Looks at 4 columns by 6 rows, 24 pixels in total. The 6 dark ones asked for below amount
        // to one full column, so the ring may be a single pixel wide, while a button without the
        // focus must have none.
        for (int x = 0; x < 4; ++x)
            for (int y = b.getHeight() / 2 - 3; y < b.getHeight() / 2 + 3; ++y)
                count += image.getPixelAt(x, y).getPerceivedBrightness() < 0.45f ? 1 : 0;
        return count;
    };

    ASSERT_TRUE(focus(helpButton));
    EXPECT_GE(ringPixels(helpButton), 6) << "focused";
    EXPECT_EQ(ringPixels(updateButton), 0) << "not focused";
    snapshot(*window, "main-window-help-focused");

    // Moves the focus the other way, to show that the ring appears on the new button and also
    // leaves the old one.
    ASSERT_TRUE(focus(updateButton));
    EXPECT_GE(ringPixels(updateButton), 6) << "focused, square on its left";
    EXPECT_EQ(ringPixels(helpButton), 0) << "no longer focused";
}

TEST_F(KeyboardAndScreenReaderTest, EveryControlHasATitleAndARoleAndTheButtonsCanBePressed)
{
    send(new message::ProductInfoResponse("This software updater will update your Kelvo firmware"));
    send(new message::DeviceFound("Kelvo boot"));
    send(new message::TextMessage("Looking for the pedal"));
    deliverAll();

    const struct
    {
        PanelChild child;
        juce::AccessibilityRole role;
        const char* title;
        const char* help;
    } controls[] = {
        { updateButton, juce::AccessibilityRole::button, "update", "click here to update the product" },
        { helpButton, juce::AccessibilityRole::button, "Help", "click here to get help" },
        { titleLabel, juce::AccessibilityRole::label, "This software updater will update your Kelvo firmware", "" },
        { deviceLabel, juce::AccessibilityRole::label, "Device: Kelvo boot", "" },
        { statusLabel, juce::AccessibilityRole::label, "Status: Looking for the pedal", "" },
        { progressLabel, juce::AccessibilityRole::label, "Update progress:", "" },
        { progressBar, juce::AccessibilityRole::progressBar, "Update progress", "" },
    };
    // Walks the table by child index, and the trace names the title, so a failure tells which
    // control is meant.
    for (const auto& c : controls)
    {
        SCOPED_TRACE(c.title);
        auto& handler = handlerOf(*panel().getChildComponent(c.child));
        EXPECT_EQ(handler.getRole(), c.role);
        EXPECT_EQ(handler.getTitle(), c.title);
        EXPECT_EQ(handler.getHelp(), c.help);
        EXPECT_FALSE(handler.isIgnored());
    }
    EXPECT_EQ(handlerOf(*window).getRole(), juce::AccessibilityRole::window);
    EXPECT_EQ(handlerOf(*window).getTitle(), "Firmware Updater");

    // The status as a value too, and the bar's value as the update goes.
    auto& status = handlerOf(label(statusLabel));
    // Asserted before use, as the next line dereferences it.
    ASSERT_NE(status.getValueInterface(), nullptr);
    EXPECT_EQ(status.getValueInterface()->getCurrentValueAsString(), "Status: Looking for the pedal");
    // 0.25 has an exact binary form, so the value can be compared for equality below.
    send(new message::ProgressUpdate(0.25));
    deliverAll();
    EXPECT_EQ(handlerOf(child<juce::ProgressBar>(progressBar)).getValueInterface()->getCurrentValue(), 0.25);

    // The focus as a screen reader sees it, and its press, which the button's state governs.
    ASSERT_TRUE(focus(helpButton));
    EXPECT_TRUE(handlerOf(button(helpButton)).getCurrentState().isFocused());
    EXPECT_FALSE(handlerOf(button(updateButton)).getCurrentState().isFocused());
    controller.clear();
    // A press from a screen reader needs no focus: "update" is pressed while "Help" has it. The
    // requests are expected in the order of the presses.
    for (const auto which : { updateButton, helpButton })
        EXPECT_TRUE(handlerOf(button(which)).getActions().invoke(juce::AccessibilityActionType::press));
    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 2; }));
    EXPECT_EQ(controller.types(), (std::vector<int> { message::code(MessageType::UpdateRequest),
                                                      message::code(MessageType::HelpRequest) }));
    controller.clear();
    send(new message::UpdateButtonDisable());
    deliverAll();
    // The result of the call is not looked at; what counts is that no request follows.
    handlerOf(button(updateButton)).getActions().invoke(juce::AccessibilityActionType::press);
    pumpFor(200);
    EXPECT_EQ(controller.count(), 0u) << "a button that is off cannot be pressed by a screen reader either";
}

TEST_F(KeyboardAndScreenReaderTest, EachNewStatusAndOutcomeIsAnnouncedOnce)
{
    // "Updating the firmware" comes twice with a failure between, as in a second attempt, and must
    // be announced both times.
    for (const auto* text : { "Looking for the pedal", "Updating the firmware. Do not unplug the pedal",
                              "Firmware upgrade failed. Please try again", "Updating the firmware. Do not unplug the pedal",
                              "Firmware upgrade successful" })
        send(new message::TextMessage(text));
    // What is not a status is not announced: the device line, the bar, the button.
    send(new message::DeviceFound("Kelvo"));
    send(new message::ProgressUpdate(1.0));
    send(new message::UpdateButtonEnable());
    deliverAll();

    // Compares the whole list, so an extra, missing or misplaced announcement fails it, as does
    // one without the "Status: " prefix.
    EXPECT_EQ(announced, (juce::StringArray { "Status: Looking for the pedal",
                                              "Status: Updating the firmware. Do not unplug the pedal",
                                              "Status: Firmware upgrade failed. Please try again",
                                              "Status: Updating the firmware. Do not unplug the pedal",
                                              "Status: Firmware upgrade successful" }));
}
