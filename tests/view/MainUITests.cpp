/*
 * Checks the main window from both sides: what it shows for each message sent to it, and what it
 * sends when it is pressed or closed. Most tests follow one path: send messages, deliver them,
 * then read the panel's labels, buttons and progress value, or the list of message types the
 * controller has recorded. Some work on pixels instead, comparing snapshots, because the text
 * positions and the filling of the bar show only in the drawing. Clicks and the bar's own timer
 * need a running message loop, so tests wait for a condition, or for a fixed time where nothing
 * should happen.
 */
#include "ViewTest.h"

#include "message/Messages.h"
#include "support/TrackedMessage.h"
#include "XWindows.h"

#include <functional>

using namespace view_testing;
using message::MessageType;

namespace
{

// The title a new window has until a product text arrives, and so the expected title in most rows
// of the table of messages.
const juce::String firstTitle = "This software updater will update your Firmware";
const juce::String productText = "This software updater will update your Kelvo firmware to version 1.1.00 - R1550";

template <typename Kind, typename... Args>
std::function<message::BaseMessage*()> make(Args... args)
{
    // Returns a recipe, not a message: each call allocates a new one, so the table can be built
    // before there is a window to send to. The arguments are captured by copy and outlive the call
    // to make.
    return [=] { return new Kind(args...); };
}

// What the panel shows.
struct Shown
{
    juce::String title, device, status;
    bool updateEnabled;
    double progress;
};

// GoogleTest finds this by its name and uses it to print both sides of a failed comparison, which
// would otherwise appear as raw bytes.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << "{ \"" << s.title << "\", \"" << s.device << "\", \"" << s.status << "\", "
        << (s.updateEnabled ? "enabled" : "disabled") << ", " << s.progress << " }";
}

bool operator==(const Shown& a, const Shown& b)
{
    // The progress is compared exactly, which works because the panel is expected to hold the very
    // number it was sent.
    return a.title == b.title && a.device == b.device && a.status == b.status
        && a.updateEnabled == b.updateEnabled && a.progress == b.progress;
}

} // namespace

TEST_F(MainWindowTest, IsAFixedSizeCentredWindowWithACloseButtonOnly)
{
    EXPECT_EQ(window->getName(), "Firmware Updater");
    EXPECT_EQ(window->getBackgroundColour(), juce::Colour(0xffeff2f3));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isUsingNativeTitleBar());
    EXPECT_EQ(window->getBounds(), centredOnMainDisplay(650, 270));
    // The frame takes 4 at the left, right and bottom and 30 at the top: 650 - 8 = 642 and 270 -
    // 34 = 236.
    EXPECT_EQ(window->getContentComponent()->getBounds(), juce::Rectangle<int>(4, 30, 642, 236));

    EXPECT_NE(window->getCloseButton(), nullptr);
    EXPECT_EQ(window->getMinimiseButton(), nullptr);
    EXPECT_EQ(window->getMaximiseButton(), nullptr);

    // What dragging the border asks for, by its top left and by its bottom right, outwards and inwards.
    const auto before = window->getBounds();
    for (const bool topLeft : { true, false })
        for (const int by : { 60, -60 })
        {
            // Moves two edges and keeps the opposite corner. With by at 60 this asks for 710 x
            // 330, with -60 for 590 x 210.
            const auto wanted = topLeft ? before.withTop(before.getY() - by).withLeft(before.getX() - by)
                                        : before.withBottom(before.getBottom() + by).withRight(before.getRight() + by);
            // The four flags say which edges are being dragged: top, left, bottom, right. The
            // constrainer uses them to decide which side gives way, so they must match the edges
            // moved above.
            window->getConstrainer()->setBoundsForComponent(window.get(), wanted, topLeft, topLeft, ! topLeft, ! topLeft);
            EXPECT_EQ(window->getBounds(), before) << (topLeft ? "top left " : "bottom right ") << by;
        }
}

TEST_F(MainWindowTest, GivesTheDesktopTheProgramsIcon)
{
    const auto icon = iconOf(*window);
    // Asserted first, since size and pixels mean nothing without a picture.
    ASSERT_TRUE(icon.isValid()) << "JUCE's own icon";
    EXPECT_EQ(icon.getWidth(), 64);
    EXPECT_EQ(icon.getHeight(), 64);
    // The pedal's dark body, its arrow, and the transparent surround at a corner.
    EXPECT_EQ(icon.getPixelAt(16, 40), juce::Colour(0xff2e3a4b));
    EXPECT_EQ(icon.getPixelAt(32, 26), juce::Colour(0xfff4b63c)) << "its arrow";
    EXPECT_EQ(icon.getPixelAt(0, 0).getAlpha(), 0);
}

TEST_F(MainWindowTest, LaysOutThePanelsChildren)
{
    // The edges meet: the bar ends at 10 + 528 = 538, where the update button begins, and the
    // button ends at 538 + 94 = 632, as the labels do. The content is 642 wide, which leaves 10 at
    // the right as at the left. The help button lies over the right end of the title's area.
    const struct
    {
        PanelChild child;
        juce::Rectangle<int> bounds;
    } layout[] = {
        { titleLabel, { 10, 15, 622, 50 } },  { helpButton, { 538, 2, 94, 30 } },
        { deviceLabel, { 10, 65, 622, 30 } }, { statusLabel, { 10, 95, 622, 30 } },
        { updateButton, { 538, 165, 94, 30 } }, { progressBar, { 10, 165, 528, 30 } },
    };

    // The children are looked up by index below, so their number must match the enumeration first.
    ASSERT_EQ(panel().getNumChildComponents(), panelChildCount);
    for (const auto& c : layout)
        EXPECT_EQ(panel().getChildComponent(c.child)->getBounds(), c.bounds) << "child " << c.child;

    // The label's height is left open; what is fixed is that it sits directly on top of the bar,
    // its bottom at the bar's top, 165, and is as wide as the bar.
    const auto labelAbove = label(progressLabel).getBounds();
    EXPECT_EQ(labelAbove.getX(), 10);
    EXPECT_EQ(labelAbove.getWidth(), 528);
    EXPECT_EQ(labelAbove.getBottom(), 165);
    EXPECT_GT(labelAbove.getHeight(), 0);
    EXPECT_TRUE(label(progressLabel).isVisible());
}

TEST_F(MainWindowTest, StartsWithItsOwnTextsAndTooltips)
{
    EXPECT_EQ(label(titleLabel).getText(), firstTitle);
    EXPECT_EQ(label(progressLabel).getText(), "Update progress:");
    EXPECT_EQ(label(deviceLabel).getText(), "Device: ");
    EXPECT_EQ(label(statusLabel).getText(), "");

    EXPECT_EQ(button(updateButton).getButtonText(), "update");
    EXPECT_EQ(button(updateButton).getTooltip(), "click here to update the product");
    EXPECT_EQ(button(helpButton).getButtonText(), "Help");
    EXPECT_EQ(button(helpButton).getTooltip(), "click here to get help");
    EXPECT_TRUE(button(updateButton).isEnabled());
    EXPECT_TRUE(button(helpButton).isEnabled());

    // The button joins the bar on its left, so that side is drawn square, and the right side keeps
    // its round corners.
    EXPECT_TRUE(button(updateButton).isConnectedOnLeft());
    EXPECT_FALSE(button(updateButton).isConnectedOnRight());
    EXPECT_EQ(child<juce::ProgressBar>(progressBar).findColour(juce::ProgressBar::backgroundColourId),
              juce::Colours::white);
    EXPECT_EQ(progress(), 0.0);
}

TEST_F(MainWindowTest, ShowsWhatTheControllerSends)
{
    using Post = std::function<message::BaseMessage*()>;
    // Each row gives the complete state, so a message that changes something it should leave alone
    // fails too. For the revision, SVNUpdate(1500, 2) after a found pedal gives "Kelvo - R1500",
    // and a following SVNUpdate(1550, 3) leaves it so. With no pedal found, or after it has gone,
    // SVNUpdate(1550, 2) changes nothing.
    const struct
    {
        const char* what;
        std::vector<Post> messages;
        Shown expected;
    } cases[] = {
        { "nothing yet", {}, { firstTitle, "Device: ", "", true, 0.0 } },
        { "product text", { make<message::ProductInfoResponse>(productText) },
          { productText, "Device: ", "", true, 0.0 } },
        { "button disabled", { make<message::UpdateButtonDisable>() }, { firstTitle, "Device: ", "", false, 0.0 } },
        { "button disabled, then enabled",
          { make<message::UpdateButtonDisable>(), make<message::UpdateButtonEnable>() },
          { firstTitle, "Device: ", "", true, 0.0 } },
        { "status text", { make<message::TextMessage>("Firmware upgrade successful") },
          { firstTitle, "Device: ", "Status: Firmware upgrade successful", true, 0.0 } },
        { "empty status text", { make<message::TextMessage>(juce::String()) },
          { firstTitle, "Device: ", "Status: ", true, 0.0 } },
        { "two status texts, in order", { make<message::TextMessage>("first"), make<message::TextMessage>("second") },
          { firstTitle, "Device: ", "Status: second", true, 0.0 } },
        { "progress", { make<message::ProgressUpdate>(0.4) }, { firstTitle, "Device: ", "", true, 0.4 } },
        { "progress beyond full, unclamped", { make<message::ProgressUpdate>(1.5) },
          { firstTitle, "Device: ", "", true, 1.5 } },
        { "device not found keeps the status",
          { make<message::TextMessage>("Firmware upgrade failed. Please try again"), make<message::DeviceNotFound>() },
          { firstTitle, "Device: Not found", "Status: Firmware upgrade failed. Please try again", true, 0.0 } },
        { "boot device", { make<message::DeviceFound>("Kelvo boot") },
          { firstTitle, "Device: Kelvo boot", "", true, 0.0 } },
        { "BOOT in capitals in the middle keeps the status",
          { make<message::TextMessage>("earlier"), make<message::DeviceFound>("KelvoBOOTloader 2") },
          { firstTitle, "Device: KelvoBOOTloader 2", "Status: earlier", true, 0.0 } },
        { "boot in mixed case", { make<message::DeviceFound>("bOoT Kelvo") },
          { firstTitle, "Device: bOoT Kelvo", "", true, 0.0 } },
        // What a pedal's mode means for the status line is the controller's to say.
        { "device not in boot mode keeps the status",
          { make<message::TextMessage>("earlier"), make<message::DeviceFound>("Kelvo MIDI 1") },
          { firstTitle, "Device: Kelvo MIDI 1", "Status: earlier", true, 0.0 } },
        { "the pedal's revision beside its name",
          { make<message::DeviceFound>("Kelvo"), make<message::SVNUpdate>(1500, 2), make<message::SVNUpdate>(1550, 3) },
          { firstTitle, "Device: Kelvo - R1500", "", true, 0.0 } },
        { "a revision, then the pedal gone", { make<message::DeviceFound>("Kelvo"), make<message::SVNUpdate>(1500, 2),
                                               make<message::DeviceNotFound>(), make<message::SVNUpdate>(1550, 2) },
          { firstTitle, "Device: Not found", "", true, 0.0 } },
        { "pedal restarting",
          { make<message::DeviceFound>("Kelvo boot"), make<message::DeviceRestarting>("Kelvo boot") },
          { firstTitle, "Device: Kelvo boot (restarting)", "", true, 0.0 } },
        { "several pedals", { make<message::DeviceFound>("Kelvo boot"), make<message::SeveralDevicesFound>() },
          { firstTitle, "Device: Several pedals", "", true, 0.0 } },
        { "empty device name", { make<message::DeviceFound>(juce::String()) },
          { firstTitle, "Device: ", "", true, 0.0 } },
        { "kinds the panel does not handle",
          { make<message::UpdateStatus>(1), make<message::UpdateRequest>(), make<message::HelpRequest>(),
            make<message::CloseRequest>(), make<message::SVNUpdate>(1550, 2),
            make<message::NextPackageResponse>(0, 1, juce::Array<juce::uint8> { 0xf0, 0xf7 }),
            make<testing_support::TrackedMessage>(99) },
          { firstTitle, "Device: ", "", true, 0.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old window goes before the new one is made. Assigning alone would build the second
        // while the first still exists.
        window.reset();
        window = std::make_unique<view::MainUI>(controller);

        // The messages are queued together and delivered afterwards, so rows with several of them
        // also check that they take effect in the order sent.
        for (const auto& post : c.messages)
            send(post());
        deliverAll();

        const Shown shown { label(titleLabel).getText(), label(deviceLabel).getText(), label(statusLabel).getText(),
                            button(updateButton).isEnabled(), progress() };
        EXPECT_EQ(shown, c.expected);
        // Showing something must not send the controller anything in return.
        EXPECT_EQ(controller.count(), 0u);
    }
}

// Two quick presses of each: "update" asks once, for its button is off from
// the first press until the controller turns it on again; "Help" asks twice.
TEST_F(MainWindowTest, EachButtonPressSendsOneRequest)
{
    // The count of requests differs by button: two clicks give one update request but two help
    // requests.
    const struct
    {
        PanelChild pressed;
        MessageType request;
        size_t requests;
    } cases[] = { { updateButton, MessageType::UpdateRequest, 1 }, { helpButton, MessageType::HelpRequest, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pressed);
        controller.clear();

        // Both clicks are queued before the loop runs, so the second is already waiting when the
        // first is handled.
        button(c.pressed).triggerClick();
        button(c.pressed).triggerClick();
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == c.requests; }));
        // The condition above is met as soon as the expected count is reached. This further time
        // lets a surplus request arrive and fail the comparison.
        pumpFor(200);
        deliverAll();

        // The parentheses matter: they make a vector of that many equal codes, where braces would
        // make one holding the two numbers.
        EXPECT_EQ(controller.types(), std::vector<int>(c.requests, message::code(c.request)));
    }
}

TEST_F(MainWindowTest, UpdatePressEmptiesTheBarAndTurnsTheButtonOffAtOnce)
{
    // Starts from a partly filled bar, so that the emptying can be seen.
    send(new message::ProgressUpdate(0.6));
    deliverAll();
    ASSERT_EQ(progress(), 0.6);

    button(updateButton).triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));

    // Nothing has been sent to the window since the click, so the empty bar and the disabled
    // button come from the press itself and not from an answer.
    EXPECT_EQ(progress(), 0.0);
    EXPECT_FALSE(button(updateButton).isEnabled());
    send(new message::UpdateButtonEnable());
    deliverAll();
    EXPECT_TRUE(button(updateButton).isEnabled()) << "the controller turns it on again";
}

TEST_F(MainWindowTest, ClosingOnlyAsksTheControllerToClose)
{
    const struct
    {
        const char* how;
        std::function<void(view::MainUI&)> close;
    } ways[] = {
        { "title bar's close button", [](view::MainUI& w) { w.getCloseButton()->triggerClick(); } },
        { "system's request", [](view::MainUI& w) { w.userTriedToCloseWindow(); } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        controller.clear();

        // Either way may end in a queued message, so the request is waited for and not expected at
        // once.
        way.close(*window);
        ASSERT_TRUE(pumpUntil([&] { return controller.count() == 1; }));
        deliverAll();

        EXPECT_EQ(controller.types(), std::vector<int> { message::code(MessageType::CloseRequest) });
        // Still open and on the desktop: the window has passed the wish on and leaves the decision
        // to the controller.
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isOnDesktop());
    }
}

TEST_F(MainWindowTest, LookAndFeelIsTheWholeInterfacesUntilTheWindowGoes)
{
    // LookAndFeel_V4 derives from LookAndFeel_V3, so the first cast alone would accept both. The
    // second rules out V4, which is JUCE's default.
    const auto isV3Only = [](juce::LookAndFeel& lf) {
        return dynamic_cast<juce::LookAndFeel_V3*>(&lf) != nullptr && dynamic_cast<juce::LookAndFeel_V4*>(&lf) == nullptr;
    };

    // Two responses leave one replaced help window and one current, so the look-and-feel has also
    // been through the deletion of a window that used it.
    send(new message::HelpResponse("help"));
    send(new message::HelpResponse("more help"));
    deliverAll();
    ASSERT_EQ(helpWindows().size(), 1u);
    // Hides the help window without deleting it, so that it still exists, out of sight, when the
    // main window is destroyed below.
    helpWindows().front()->closeButtonPressed();

    EXPECT_TRUE(isV3Only(window->getLookAndFeel()));
    EXPECT_TRUE(isV3Only(button(updateButton).getLookAndFeel()));
    EXPECT_TRUE(isV3Only(helpWindows().front()->getLookAndFeel()));

    // Destroys the help window, the panel and the window; JUCE asserts on a
    // look-and-feel that dies while in use.
    window.reset();

    // Also shows that the hidden help window went with the main one, since nothing is left on the
    // desktop.
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), 0);
    // The default is JUCE's own again, so no later component can pick up the one that has gone.
    EXPECT_FALSE(isV3Only(juce::Desktop::getInstance().getDefaultLookAndFeel()));
}

TEST_F(MainWindowTest, DrawsItsTextsWhereTheyBelongAndFillsTheBarAsFarAsTheProgress)
{
    send(new message::ProductInfoResponse(productText));
    send(new message::DeviceFound("Kelvo boot"));
    send(new message::TextMessage("Firmware upgrade successful"));
    send(new message::ProgressUpdate(0.4));
    deliverAll();
    // The bar takes its bound value up on its own timer, in steps that a
    // loaded machine makes late: wait until it has drawn a fifth, however long.
    const auto bar = boundsIn(*window, child<juce::ProgressBar>(progressBar));
    // The bar is 528 wide. A progress of 0.4 fills about 211, beyond the sampled point at 528 / 5
    // = 105, so this point must turn from white in the end.
    const auto drawnToAFifth = [&] {
        return window->createComponentSnapshot(window->getLocalBounds())
                   .getPixelAt(bar.getX() + bar.getWidth() / 5, bar.getCentreY())
               != juce::Colours::white;
    };
    EXPECT_TRUE(pumpUntil(drawnToAFifth, 10000))
        << "the bar did not reach a fifth within 10 s";

    // Taken after the wait, so that the stored picture shows a bar with some progress and not an
    // empty one.
    const auto image = snapshot(*window, "main-window");
    ASSERT_EQ(image.getBounds(), window->getLocalBounds());

    // Each text starts at its label's left, and the shorter ones end well before its right.
    for (const auto which : { titleLabel, deviceLabel, statusLabel })
    {
        // Label areas are converted to the window's coordinates, which are those of the snapshot.
        const auto area = boundsIn(*window, label(which));
        const auto ink = inkColumns(image, area);
        SCOPED_TRACE(label(which).getText());
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_LT(ink.getStart() - area.getX(), 12);
        // The product text in the title is long and may pass the middle, so this limit is set for
        // the two shorter texts.
        if (which != titleLabel)
        {
            EXPECT_LT(ink.getEnd(), area.getCentreX());
        }
    }

    // Filled at a fifth of the bar, white at four fifths.
    const auto filled = image.getPixelAt(bar.getX() + bar.getWidth() / 5, bar.getCentreY());
    // Four fifths lie at 422, well past the 211 or so that 0.4 fills, so this point stays white
    // however far the bar has got.
    const auto empty = image.getPixelAt(bar.getX() + bar.getWidth() * 4 / 5, bar.getCentreY());
    EXPECT_EQ(empty, juce::Colours::white) << empty.toDisplayString(true);
    // Compares the two points with each other, which leaves the fill colour open.
    EXPECT_NE(filled, empty);
}

// JUCE's own drawing turns a progress of 1 or more into a moving busy
// animation; a finished update must show a full bar that stays as it is.
TEST_F(MainWindowTest, DrawsAFinishedUpdateAsAFullStillBar)
{
    // 1.5 is beyond full and must look finished too, although the panel holds the value unclamped.
    for (const double progress : { 1.0, 1.5 })
    {
        SCOPED_TRACE(progress);
        send(new message::ProgressUpdate(progress));
        deliverAll();

        const auto bar = boundsIn(*window, child<juce::ProgressBar>(progressBar));
        // Reads the colours along the bar's middle row, leaving out 2 pixels at either end for the
        // outline. The snapshot covers the bar's area alone, so x and y count from the bar's own
        // corner.
        const auto row = [&] {
            const auto image = window->createComponentSnapshot(bar);
            juce::Array<juce::Colour> pixels;
            for (int x = 2; x < bar.getWidth() - 2; ++x)
                pixels.add(image.getPixelAt(x, bar.getHeight() / 2));
            return pixels;
        };
        // White is the bar's background, so a row without white is filled from end to end.
        const auto filledThroughout = [&] { return ! row().contains(juce::Colours::white); };
        EXPECT_TRUE(pumpUntil(filledThroughout, 10000)) << "the bar's middle row is not filled from end to end";

        // Drawn again later, it is the very same bar.
        const auto first = row();
        // Sleeps without running the message loop, so that no timer fires and only the clock moves
        // on. JUCE places its busy stripes by the clock, so they would be drawn elsewhere in the
        // second snapshot.
        juce::Thread::sleep(100);
        EXPECT_TRUE(row() == first) << "the bar moves";
    }
}

TEST_F(MainWindowTest, DrawsAFinishedBarOnceNotOnEveryTickOfItsTimer)
{
    // Counts what the window really draws of the bar, and the last value drawn.
    struct CountingLookAndFeel final : juce::LookAndFeel_V3
    {
        void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                             const juce::String& text) override
        {
            // Counts, notes the value and then draws as the base class does. The value is the one
            // the bar has reached in its own steps, which may lag behind the one sent.
            ++draws;
            last = progress;
            juce::LookAndFeel_V3::drawProgressBar(g, bar, width, height, progress, text);
        }
        int draws = 0;
        double last = 0.0;
    } counting;

    auto& bar = child<juce::ProgressBar>(progressBar);
    // Set on the bar alone, so drawing elsewhere in the window is not counted.
    bar.setLookAndFeel(&counting);
    send(new message::ProgressUpdate(1.0));
    deliverAll();
    // Waits until the bar has climbed to the end, since each step on the way is a rightful redraw.
    // EXPECT is used and not ASSERT, so that a failure still reaches the last line, which takes
    // the local look-and-feel off the bar.
    EXPECT_TRUE(pumpUntil([&] { return counting.last > 0.99; }, 10000)) << "the full bar was never drawn";

    // JUCE's own bar draws a value of 1 on every tick, 33 times a second.
    const int before = counting.draws;
    // A bar drawn on each tick would add about 33 draws in this second. Up to 2 are allowed for
    // repaints that have other causes.
    pumpFor(1000);
    EXPECT_LE(counting.draws - before, 2);
    // The bar outlives this test's body and the look-and-feel does not, so the bar must let go of
    // it first.
    bar.setLookAndFeel(nullptr);
}

// Asked whether to stop the update, the window shows a question whose default
// keeps updating; only "Stop and close" sends the close on, and a question
// withdrawn goes. The question runs no modal loop: the test's own pump answers it.
TEST_F(MainWindowTest, AsksWhetherToStopTheUpdateAndClose)
{
    // True asks for the question to be shown, false withdraws it.
    const auto ask = [this](bool value) {
        send(new message::CloseConfirmRequest(value));
        deliverAll();
    };
    // Searches the direct children of the question by the text on the button and gives null if
    // there is none. The loop below asserts both buttons before an answer uses them without a
    // check.
    const auto buttonOf = [](juce::AlertWindow& question, const juce::String& text) -> juce::Button* {
        for (auto* c : question.getChildren())
            if (auto* b = dynamic_cast<juce::Button*>(c); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    };
    // The window gives null when no question is open, so this also covers a question that closes
    // later, from the message loop.
    const auto answered = [this] { return window->getCloseQuestion() == nullptr; };

    // Return stands for the default button and Escape for giving up; like "Keep updating", both
    // send nothing. The casts reach the public keyPressed of Component, which AlertWindow
    // overrides as protected.
    const struct
    {
        const char* how;
        std::function<void(juce::AlertWindow&)> answer;
        std::vector<int> sent;
    } ways[] = {
        { "Return", [](juce::AlertWindow& q) { static_cast<juce::Component&>(q).keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); }, {} },
        { "Escape", [](juce::AlertWindow& q) { static_cast<juce::Component&>(q).keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); }, {} },
        { "Keep updating", [&](juce::AlertWindow& q) { buttonOf(q, "Keep updating")->triggerClick(); }, {} },
        { "Stop and close", [&](juce::AlertWindow& q) { buttonOf(q, "Stop and close")->triggerClick(); },
          { message::code(MessageType::ConfirmedCloseRequest) } },
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        controller.clear();
        ask(true);
        // A second request while the question is open must not put another on top, which the count
        // below confirms.
        ask(true);
        auto* question = window->getCloseQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->getName(), "Stop the update?");
        EXPECT_TRUE(question->isCurrentlyModal());
        EXPECT_TRUE(question->isVisible());
        ASSERT_NE(buttonOf(*question, "Keep updating"), nullptr);
        ASSERT_NE(buttonOf(*question, "Stop and close"), nullptr);
        int questions = 0;
        // Counts alert windows on the whole desktop, because the window itself hands out just one
        // question and could not reveal a second.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            questions += dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i)) != nullptr;
        EXPECT_EQ(questions, 1) << "asked twice, shown once";

        // The question closes in answer to this, so its pointer is not used afterwards.
        way.answer(*question);
        ASSERT_TRUE(pumpUntil(answered));
        // Lets a late request arrive, which matters for the three ways that should send nothing.
        pumpFor(100);
        EXPECT_EQ(controller.types(), way.sent);
    }

    // Withdrawn when the update has ended: gone, and nothing sent.
    controller.clear();
    ask(true);
    // Makes sure that there is a question to withdraw; without one the checks below would pass for
    // nothing.
    ASSERT_NE(window->getCloseQuestion(), nullptr);
    ask(false);
    // Checked right after delivery, with no further wait: withdrawing takes the question away at
    // once.
    EXPECT_EQ(window->getCloseQuestion(), nullptr);
    pumpFor(100);
    EXPECT_EQ(controller.count(), 0u);
    // A modal component left behind would keep blocking input to the main window after the
    // question has gone from view.
    EXPECT_FALSE(juce::Component::getCurrentlyModalComponent() != nullptr) << "nothing is left modal";
}
