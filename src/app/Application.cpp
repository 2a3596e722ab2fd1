#include "Application.h"

#include "Watchdog.h"
#include "controller/Controller.h"
#include "downloader/Downloader.h"
#include "firmware/FirmwareClass.h"
#include "message/Messages.h"
#include "midi/Midi.h"
#include "model/Model.h"
#include "view/DesktopScale.h"
#include "view/MainUI.h"

#include <iostream>

Application::Application() : Application([] { return std::make_unique<midi::Midi>(); }, Options {}) {}

Application::Application(LinkFactory linkFactory, Options options)
    : makeLink(std::move(linkFactory)), boundMs(options.unattendedBoundMs),
      instanceName(std::move(options.instanceName)), pacingObserver(options.pacingObserver),
      commandLine(app::CommandLine::parse(getCommandLineParameterArray())),
      answer(app::answerTo(commandLine, FirmwareClass {}))
{
}

Application::~Application()
{
    // The worker thread uses the link and posts to the controller: it must
    // have stopped before either goes, so the downloader goes first. The
    // watchdogs outlive it and the link, whose last port close may hang in
    // the driver as a worker's port call may, and go before the controller
    // that they read and post to.
    downloader.reset();
    midi.reset();
    endWatchdog.reset();
    watchdog.reset();
    firmware.reset();
    controller.reset();
    model.reset();
    mainWindow.reset();
}

void Application::initialise(const juce::String&)
{
    // Before the desktop's check: the answer needs none.
    if (answer)
    {
        std::cout << answer->standardOutput << std::flush;
        std::cerr << answer->standardError << std::flush;
        quit();
        return;
    }

    const bool autoUpdate = commandLine.isAutoUpdate();

    // Without a desktop the window cannot be made, and the framework would
    // crash trying: an installer must read a failure, a person a reason.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::cerr << "Flashmere needs a desktop to show its window, and there is none (no display)." << std::endl;
        quit();
        return;
    }

    view::DesktopScale::follow();
    assemble(autoUpdate);
    controller->start(autoUpdate ? 0 : 1);

    // Unattended, an installer waits for the exit code: the run fails when
    // its bound has passed, as if the pedal had failed, and ends outright if
    // even that cannot end it.
    if (autoUpdate)
        watchdog = std::make_unique<app::Watchdog>(
            boundMs, endGraceMs,
            [this] { controller->sendMessage(new message::UpdateStatus(message::code(message::Outcome::Failed))); },
            [this] { return controller->getResult(); });
}

void Application::assemble(bool autoUpdate)
{
    midi = makeLink();
    firmware = std::make_unique<FirmwareClass>();
    controller = std::make_unique<controller::Controller>([this] { close(); });
    mainWindow = std::make_unique<view::MainUI>(*controller);
    downloader = std::make_unique<downloader::Downloader>(*controller, *midi, autoUpdate, downloader::Pacing {},
                                                          pacingObserver);
    model = std::make_unique<model::Model>(*controller, *firmware);
    controller->setPeers(mainWindow.get(), model.get(), downloader.get());
}

void Application::close()
{
    if (downloader != nullptr)
        downloader->cancel();
    quit();
}

void Application::systemRequestedQuit()
{
    // Log-out or shut-down: nothing is asked, and the quit is posted before
    // this returns, for Windows reads at once whether it was.
    if (controller != nullptr)
        controller->close();
    else
        quit();
}

void Application::shutdown()
{
    // A second copy, or a run without a desktop, assembled nothing and
    // updated nothing: an installer that started it must not read success.
    // An answered command line ends as its answer says.
    if (controller == nullptr)
    {
        setApplicationReturnValue(answer ? answer->exitCode : commandLine.isAutoUpdate() ? -1 : 0);
        return;
    }
    setApplicationReturnValue(controller->getResult());
    // An installer's log shows why the pedal was not updated, in the window's words.
    const auto outcome = controller->getOutcome();
    if (commandLine.isAutoUpdate() && outcome && *outcome != message::Outcome::Succeeded)
        std::cerr << "Flashmere: " << controller->outcomeLine() << std::endl;
    // The close has cancelled the worker, but a port call that never returns
    // (a driver that hangs) would keep the process, and with it the
    // single-instance lock, for good.
    endWatchdog = std::make_unique<app::Watchdog>(0, endGraceMs, nullptr,
                                                  [this] { return controller->getResult(); });
}
