#pragma once

#include "AnnouncedLabel.h"
#include "Button.h"
#include "ProgressBar.h"
#include "ViewInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

// The main window's content: title, device, status and progress, and the
// "update" and "Help" buttons. Owns the look-and-feel of the whole interface.
// Transparent: the window's background shows through.
class Updater final : public juce::Component, public juce::Button::Listener, public ViewInterface
{
public:
    explicit Updater(message::Listener& controller);
    ~Updater() override;

    void resized() override;
    void buttonClicked(juce::Button* button) override;
    void processMessage(message::BaseMessage& message) override;

private:
    // The device line: "Device: " and the text, about the pedal named, if a search found one.
    void showDevice(const juce::String& text, const juce::String& pedal = {});

    // The progress bar reads this through a reference; declared first so it outlives the bar.
    double progressValue = 0.0;

    // Destroyed in reverse order: the look-and-feel first, then the children.
    std::unique_ptr<Button> updateButton;
    std::unique_ptr<ProgressBar> progressBar;
    std::unique_ptr<juce::Label> progressLabel;
    std::unique_ptr<Button> helpButton;
    std::unique_ptr<juce::Label> titleLabel;
    // Each new status, an outcome too, is announced to a screen reader.
    std::unique_ptr<AnnouncedLabel> statusLabel;
    std::unique_ptr<juce::Label> deviceLabel;
    juce::LookAndFeel_V3 lookAndFeel;
    // The pedal that the device line names, if a search found one.
    juce::String pedalName;
};

} // namespace view
