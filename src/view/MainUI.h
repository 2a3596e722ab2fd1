#pragma once

#include "ViewInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace view
{

class HelpWindow;
class Updater;

// The main window and the view component that the controller talks to. It
// opens the help window itself and hands every other message to its panel.
class MainUI final : public ViewInterface, public juce::DocumentWindow
{
public:
    explicit MainUI(message::Listener& controller);
    ~MainUI() override;

    void processMessage(message::BaseMessage& message) override;

    // Only asks the controller to close; the controller ends the application.
    void closeButtonPressed() override;

    // Fixed; the benchmark's bare window takes the same.
    static constexpr int width = 650;
    static constexpr int height = 270;
    // The question whether to stop the update and close, while it is asked.
    juce::AlertWindow* getCloseQuestion() const { return closeQuestion.get(); }

private:
    // Asks, without a modal loop: the answer comes back through a callback.
    void askWhetherToClose();
    void closeQuestionAnswered(juce::AlertWindow* question, int answer);

    // Destroyed in reverse: the question and the help window first, then the
    // panel, all while the window base still exists.
    std::unique_ptr<Updater> updater;
    std::unique_ptr<HelpWindow> helpWindow;
    std::unique_ptr<juce::AlertWindow> closeQuestion;
};

} // namespace view
