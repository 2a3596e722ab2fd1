/*
 * Checks the help window through its whole life: opened by a help response, replaced by the next
 * one, and hidden, not deleted, when closed. Tests open it by sending the message through the main
 * window and reach its text editor as the first child of its content. A watcher on the old window
 * records what was on screen at the moment of its deletion, since the order of replacing matters.
 * Other tests cover wrapping, scrolling, resizing, the keyboard, the window manager and the screen
 * reader, and the last uses the model's own help text.
 */
#include "ViewTest.h"

#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "model/Model.h"

#include "XWindows.h"

#include <functional>

using namespace view_testing;

namespace
{

// A procedure of numbered steps, some wider than the window and more than fit in its height.
const juce::String procedure = []
{
    // This first line is short and followed by an empty one, which the drawing test relies on when
    // it measures the ink of the first line alone.
    juce::String text("Update procedure. \n\n");
    // Every third step repeats its phrase 6 times, so 10 of the 30 lines are long and the rest
    // short.
    for (int step = 1; step <= 30; ++step)
        text << step << ". " << juce::String::repeatedString("a step that runs on ", step % 3 == 0 ? 6 : 1) << "\n";
    return text;
}();

juce::TextEditor& editorOf(view::HelpWindow& help)
{
    // A cast to a reference throws std::bad_cast if the first child is not a text editor, so a
    // changed layout ends the test at once.
    return dynamic_cast<juce::TextEditor&>(*help.getContentComponent()->getChildComponent(0));
}

// Records, at the moment a window is deleted, how many other help windows are on screen.
class DeletionWatch final : private juce::ComponentListener
{
public:
    // The window must outlive this call but not the watch: the watch may be destroyed before or
    // after it.
    explicit DeletionWatch(juce::Component& c) : watched(&c) { c.addComponentListener(this); }
    ~DeletionWatch() override
    {
        // The safe pointer turns null once the window is deleted, and then there is no listener
        // list left to leave.
        if (watched != nullptr)
            watched->removeComponentListener(this);
    }

    bool deleted = false;
    // Stays -1 until the deletion is seen, which tells "not deleted" from "deleted with no other
    // window showing".
    int othersShownThen = -1;

private:
    void componentBeingDeleted(juce::Component& c) override
    {
        deleted = true;
        othersShownThen = 0;
        auto& desktop = juce::Desktop::getInstance();
        // Counts visible help windows on the desktop, leaving out the one being deleted and
        // windows of other kinds, such as the main window.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* other = desktop.getComponent(i); other != &c && other->isVisible()
                                                       && dynamic_cast<view::HelpWindow*>(other) != nullptr)
                ++othersShownThen;
    }

    juce::Component::SafePointer<juce::Component> watched;
};

} // namespace

class HelpWindowTest : public MainWindowTest
{
protected:
    // Sends the text by the route a real response takes and expects exactly one help window
    // afterwards. The reference is good until the next help response, which deletes this window
    // and makes another.
    view::HelpWindow& openHelp(const juce::String& text)
    {
        send(new message::HelpResponse(text));
        deliverAll();
        const auto all = helpWindows();
        EXPECT_EQ(all.size(), 1u);
        return *all.back();
    }

    void expectFreshWindowShowing(view::HelpWindow& help, const juce::String& text)
    {
        EXPECT_EQ(help.getName(), "Firmware Update Help");
        EXPECT_TRUE(help.isVisible());
        EXPECT_EQ(help.getBounds(), centredOnMainDisplay(550, 400));
        // The content starts at 4, 30 and leaves 4 at the right and bottom: 550 - 8 = 542 and 400
        // - 34 = 366. The editor fills it completely.
        EXPECT_EQ(help.getContentComponent()->getBounds(), juce::Rectangle<int>(4, 30, 542, 366));
        EXPECT_EQ(editorOf(help).getBounds(), juce::Rectangle<int>(0, 0, 542, 366));
        EXPECT_EQ(editorOf(help).getText(), text);
    }
};

TEST_F(HelpWindowTest, HelpResponseOpensACentredWindowWithTheText)
{
    auto& help = openHelp(procedure);

    expectFreshWindowShowing(help, procedure);
    EXPECT_EQ(help.getBackgroundColour(), juce::Colour(0xffeff2f3));
    EXPECT_NE(help.getCloseButton(), nullptr);
    EXPECT_EQ(help.getMinimiseButton(), nullptr);
    EXPECT_EQ(help.getMaximiseButton(), nullptr);

    EXPECT_TRUE(editorOf(help).isReadOnly());

    // The panel is not told about help.
    EXPECT_EQ(label(statusLabel).getText(), "");
    EXPECT_EQ(controller.count(), 0u);
}

TEST_F(HelpWindowTest, EachHelpResponseReplacesTheWindowWithAFreshOne)
{
    // The second case leaves the old window both resized and hidden, so that a new window taking
    // over its size or its visibility would be noticed.
    const struct
    {
        const char* what;
        std::function<void(view::HelpWindow&)> before;
    } cases[] = {
        { "previous one shown", [](view::HelpWindow&) {} },
        { "previous one resized, then closed",
          [](view::HelpWindow& h) {
              h.setSize(700, 500);
              h.getCloseButton()->triggerClick();
              // The click is handled later by the message loop, so the window is not hidden until
              // that has run.
              ASSERT_TRUE(pumpUntil([&] { return ! h.isVisible(); }));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A text of its own for each case, and different from "second", so that old text in the
        // new window would show.
        auto& previous = openHelp("first " + juce::String(c.what));
        c.before(previous);
        // Attached before the next response, which deletes this window. From then on only the
        // watch may be asked, not the previous window.
        DeletionWatch watch(previous);

        auto& next = openHelp("second");

        EXPECT_TRUE(watch.deleted);
        EXPECT_EQ(watch.othersShownThen, 1) << "the new window must be on screen before the old one goes";
        expectFreshWindowShowing(next, "second");
    }
}

TEST_F(HelpWindowTest, ClosingOnlyHidesTheWindow)
{
    const struct
    {
        const char* how;
        std::function<void(view::HelpWindow&)> close;
    } ways[] = {
        { "title bar's close button", [](view::HelpWindow& h) { h.getCloseButton()->triggerClick(); } },
        { "system's request", [](view::HelpWindow& h) { h.userTriedToCloseWindow(); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        auto& help = openHelp(procedure);

        way.close(help);
        // A triggered click acts only once the message loop runs, while the other way may act at
        // once; the wait serves both.
        ASSERT_TRUE(pumpUntil([&] { return ! help.isVisible(); }));
        deliverAll();

        // The window is hidden but still there: it is counted although it is not visible.
        EXPECT_EQ(helpWindows().size(), 1u);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(controller.count(), 0u);
    }
}

TEST_F(HelpWindowTest, LongLinesWrapAndTallTextScrolls)
{
    auto& editor = editorOf(openHelp(juce::String::repeatedString("a long line ", 100) + "\n"
                                     + juce::String::repeatedString("a short line\n", 100)));
    // Holds only if lines wrap: the first one runs to 1300 characters.
    EXPECT_LE(editor.getTextWidth(), editor.getWidth());

    const auto end = editor.getTotalNumChars();
    // Caret rectangles are relative to the visible part. The end lies below it at first, and
    // within it once the caret has moved there, which shows that the text scrolled.
    EXPECT_GT(editor.getCaretRectangleForCharIndex(end).getBottom(), editor.getHeight());
    editor.moveCaretToEnd();
    EXPECT_LE(editor.getCaretRectangleForCharIndex(end).getBottom(), editor.getHeight());
}

TEST_F(HelpWindowTest, EditorIgnoresTypingAndPasting)
{
    auto& editor = editorOf(openHelp(procedure));
    // Puts something on the clipboard, as pasting from an empty one would prove nothing.
    juce::SystemClipboard::copyTextToClipboard("pasted");

    editor.moveCaretToEnd();
    editor.keyPressed(juce::KeyPress('x', juce::ModifierKeys(), 'x'));
    editor.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey));
    editor.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    editor.paste();
    deliverAll();

    EXPECT_EQ(editor.getText(), procedure);
}

TEST_F(HelpWindowTest, BorderResizesWindowAndEditorTogether)
{
    auto& help = openHelp(procedure);

    const struct
    {
        // The last drag asks for 50 x 40 and gets 128 x 128, the smallest size allowed; the others
        // get what they ask for.
        int width, height, expectedWidth, expectedHeight;
    } drags[] = { { 800, 600, 800, 600 }, { 300, 250, 300, 250 }, { 50, 40, 128, 128 } };

    for (const auto& d : drags)
    {
        SCOPED_TRACE(juce::String(d.width) + " x " + juce::String(d.height));
        // What dragging the border asks for.
        help.getConstrainer()->setBoundsForComponent(&help, help.getBounds().withSize(d.width, d.height),
                                                     false, false, true, true);

        EXPECT_EQ(help.getWidth(), d.expectedWidth);
        EXPECT_EQ(help.getHeight(), d.expectedHeight);
        EXPECT_EQ(editorOf(help).getBounds(), help.getContentComponent()->getLocalBounds());
        // 4 on either side make 8, and 30 above with 4 below make 34: a window 300 x 250 leaves
        // the editor 292 x 216.
        EXPECT_EQ(editorOf(help).getWidth(), d.expectedWidth - 8);
        EXPECT_EQ(editorOf(help).getHeight(), d.expectedHeight - 34);
    }
}

TEST_F(HelpWindowTest, DrawsTheProcedureFromTheTopLeftOfItsContent)
{
    auto& help = openHelp(procedure);
    pumpFor(200);

    const auto image = snapshot(help, "help-window");
    ASSERT_EQ(image.getBounds(), help.getLocalBounds());

    // The first line, "Update procedure. ", at the left of the text and shorter than half of it.
    auto& editor = editorOf(help);
    // The picture is of the whole window, so the editor's area is needed in the window's
    // coordinates.
    const auto text = boundsIn(help, editor);
    const auto firstLine = text.withHeight(juce::roundToInt(editor.getFont().getHeight()) + 4);
    const auto ink = inkColumns(image, firstLine);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.getStart() - text.getX(), 12);
    EXPECT_LT(ink.getEnd(), text.getCentreX());
    // The steps below it fill the text down to its bottom.
    EXPECT_FALSE(inkColumns(image, text.withTrimmedTop(text.getHeight() - 40)).isEmpty());
}

TEST_F(HelpWindowTest, EscapeClosesItWhereverTheFocusIs)
{
    // The window is opened afresh for each round, as the round before has hidden it.
    for (const bool inTheText : { true, false })
    {
        SCOPED_TRACE(inTheText ? "focus in the text" : "focus on the window");
        auto& help = openHelp(procedure);
        if (inTheText)
        {
            editorOf(help).grabKeyboardFocus();
            ASSERT_TRUE(pumpUntil([&] { return editorOf(help).hasKeyboardFocus(false); }));
        }

        // Return goes first to show that a key as such does not close the window. Both keys enter
        // at the window's peer and find the focused component from there.
        help.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        EXPECT_TRUE(help.isVisible()) << "only Escape closes it";
        help.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        ASSERT_TRUE(pumpUntil([&] { return ! help.isVisible(); }));
        EXPECT_EQ(controller.count(), 0u);
    }
}

TEST_F(HelpWindowTest, BelongsToTheMainWindowForTheDesktop)
{
    auto& help = openHelp(procedure);

    // What the window manager reads: the main window as its owner, and no task-bar entry of its own.
    EXPECT_EQ(transientOwnerOf(help), window->getPeer()->getNativeHandle());
    // Shows that the owner read above is a property of the help window and not something each
    // window has.
    EXPECT_EQ(transientOwnerOf(*window), nullptr);
    EXPECT_EQ(help.getPeer()->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
    EXPECT_NE(window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
}

TEST_F(HelpWindowTest, AScreenReaderReadsTheWholeText)
{
    auto& help = openHelp(procedure);

    // This local name hides the fixture's main window for the rest of the test.
    auto* window = help.getAccessibilityHandler();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getTitle(), "Firmware Update Help");
    auto* text = editorOf(help).getAccessibilityHandler();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ(text->getTitle(), "Help text");
    ASSERT_NE(text->getTextInterface(), nullptr);
    // The whole procedure is expected, including the steps that lie below the visible part.
    EXPECT_EQ(text->getTextInterface()->getAllText(), procedure);
    EXPECT_TRUE(text->getTextInterface()->isReadOnly());
}

TEST_F(HelpWindowTest, TheWholeHelpTextFitsTheWindowWithoutScrolling)
{
    // Takes the text from the model, so that a change to the help text that makes it too long for
    // the window fails here.
    const FirmwareClass release;
    const model::Model model(controller, release);
    auto& help = openHelp(model.getHelpText());
    pumpFor(200);
    snapshot(help, "help-window-text");

    // Its last line, the trouble-shooting's last, is in view as the window opens.
    auto& editor = editorOf(help);
    // The caret at the start means that the text opens at its top; the check of the last line
    // below would also pass if the editor had scrolled to its end.
    EXPECT_EQ(editor.getCaretPosition(), 0);
    const auto end = editor.getTotalNumChars();
    // Index end is the position after the last character, so end - 1 asks for the last character
    // itself.
    EXPECT_LE(editor.getCaretRectangleForCharIndex(end - 1).getBottom(), editor.getHeight());
    EXPECT_LE(editor.getTextWidth(), editor.getWidth());
    // Nor is there anything below it to scroll to: no scroll bar.
    EXPECT_LE(editor.getTextHeight(), editor.getHeight());
}
