#pragma once

#include "app/CommandLine.h"
#include "app/Product.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class FirmwareClass;
namespace controller { class Controller; }
namespace downloader { class Downloader; class PacingObserver; }
namespace midi { class MidiIf; }
namespace model { class Model; }
namespace view { class MainUI; }
namespace app { class Watchdog; }

// The program's JUCE application: reads the command line, assembles the
// components and turns the controller's result into the exit code; the
// framework runs the message loop between initialise and shutdown.
class Application final : public juce::JUCEApplication
{
public:
    using LinkFactory = std::function<std::unique_ptr<midi::MidiIf>()>;

    // The longest an unattended run may last; then it ends with -1, however
    // stuck. The longest legitimate run, with 16 port pairs listed: the first
    // search (16 x 300 ms), 490 pauses of 40 ms, eight waits of 2500 ms each
    // followed by a search, and the SVN reply (200 ms): about 83 s. Nearly
    // three times that leaves room for a slow or emulated machine.
    static constexpr int autoUpdateBoundMs = 240000;
    // After the bound, and after the close, how long an orderly end may take
    // before the process is ended outright, with the exit code it would have had.
    static constexpr int endGraceMs = 3000;

    // On the operating system's MIDI ports.
    Application();
    // What a program on other ports than the operating system's may set: a
    // bound of its own for unattended runs; the name whose single-instance
    // lock it takes (concurrent test cases each name one of their own); an
    // observer of the transfer's pacing for a benchmark, which must outlive
    // the application.
    struct Options
    {
        int unattendedBoundMs = autoUpdateBoundMs;
        juce::String instanceName = app::fullName;
        downloader::PacingObserver* pacingObserver = nullptr;
    };
    // On the ports that the factory's link uses (the virtual pedal's, for demos
    // and tests).
    Application(LinkFactory makeLink, Options options);
    ~Application() override;

    const juce::String getApplicationName() override { return instanceName; }
    const juce::String getApplicationVersion() override { return app::version; }
    // A command line answered without the window takes no single-instance
    // lock, so that it is answered while another copy runs.
    bool moreThanOneInstanceAllowed() override { return answer.has_value(); }

    void initialise(const juce::String& commandLineParameters) override;
    void shutdown() override;

    // The system's close: as the window's, but never asking.
    void systemRequestedQuit() override;
    void anotherInstanceStarted(const juce::String&) override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException(const std::exception*, const juce::String&, int) override {}

private:
    void assemble(bool autoUpdate);
    // At the close itself nothing more is sent to the pedal, however long the program takes to end.
    void close();

    LinkFactory makeLink;
    const int boundMs;
    const juce::String instanceName;
    downloader::PacingObserver* const pacingObserver;
    const app::CommandLine commandLine;
    // What the program says instead of opening its window, if anything.
    const std::optional<app::Answer> answer;

    std::unique_ptr<midi::MidiIf> midi;
    std::unique_ptr<FirmwareClass> firmware;
    std::unique_ptr<controller::Controller> controller;
    std::unique_ptr<view::MainUI> mainWindow;
    std::unique_ptr<downloader::Downloader> downloader;
    std::unique_ptr<model::Model> model;
    std::unique_ptr<app::Watchdog> watchdog;
    // Armed when the message loop has ended: the worker may be stuck in a port call.
    std::unique_ptr<app::Watchdog> endWatchdog;
};
