#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace controller { class Controller; }

// The program's JUCE application: reads the command line, assembles the
// components, runs the message loop and turns the controller's result into
// the exit code.
class Application final : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    // True only for the whole parameter text "--autoupdate", in any case.
    static bool isAutoUpdate(const juce::String& commandLineParameters);

    const juce::String getApplicationName() override { return "Flashmere by Brightlane"; }
    const juce::String getApplicationVersion() override { return "2.0"; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise(const juce::String& commandLineParameters) override;
    void shutdown() override;

    void anotherInstanceStarted(const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}

private:
    std::unique_ptr<controller::Controller> controller;
};
