// A JUCE window of the updater's main window's size and look with nothing in
// it, for bench.sh: what it costs is JUCE's (the peer's repaint timer at the
// display's rate, the message loop), so the updater's figures less its
// figures are the updater's own. It runs until it is ended.

#include "view/HelpWindow.h"
#include "view/MainUI.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

class BareWindow final : public juce::DocumentWindow
{
public:
    BareWindow()
        : juce::DocumentWindow("Bare window", view::windowBackground, juce::DocumentWindow::closeButton, true)
    {
        setContentOwned(new juce::Component(), false);
        // Clear of the updater's centred window: a window that opens over
        // another or leaves it makes that one draw again.
        setBounds(0, 0, view::MainUI::width, view::MainUI::height);
        setVisible(true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }
};

class BareWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "flashmere-bench-bare-window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    // Beside the updater, whose lock is its own.
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise(const juce::String&) override
    {
        // The updater's look, so that the title bars draw alike.
        juce::Desktop::getInstance().setDefaultLookAndFeel(&lookAndFeel);
        window = std::make_unique<BareWindow>();
    }

    void shutdown() override
    {
        window.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
    }

private:
    juce::LookAndFeel_V3 lookAndFeel;
    std::unique_ptr<BareWindow> window;
};

} // namespace

START_JUCE_APPLICATION(BareWindowApplication)
