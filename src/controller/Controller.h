#pragma once

#include "ControllerIF.h"

#include "message/SVNUpdate.h"

#include <cstdint>
#include <functional>

namespace view { class ViewInterface; }
namespace model { class ModelInterface; }
namespace downloader { class DownloaderInterface; }

namespace controller
{

// The hub: routes every message between the view, the model and the downloader,
// starts and judges an update, and keeps the result that becomes the exit code.
// Runs on the message thread only.
class Controller final : public ControllerIF
{
public:
    // How a CloseRequest ends the program; by default the running JUCE application is asked to quit.
    using QuitRequest = std::function<void()>;

    Controller();
    explicit Controller(QuitRequest quit);

    void setPeers(view::ViewInterface* view, model::ModelInterface* model,
                  downloader::DownloaderInterface* downloader);

    // Posts the start sequence; call once, before the message loop runs.
    void start(int interactive);

    void processMessage(message::BaseMessage& message) override;

    // Interactive, 0 unless an update failed; unattended, -1 unless the pedal
    // reported the image's number.
    std::int32_t getResult() const { return result; }

private:
    static void post(message::Listener* peer, message::BaseMessage* message);

    void close();
    // After the close: what a message already on its way says of the outcome.
    void recordLateOutcome(message::BaseMessage& message);
    // True when both numbers are known, so that they can be compared.
    bool recordSvn(std::int32_t svnNumber, std::int32_t source);
    // Once both numbers are known: the pedal did not take the image.
    bool numbersDiffer() const;
    void onDeviceFound(const juce::String& deviceName);
    void onDeviceNotFound(message::BaseMessage& message);
    void onSvnUpdate(std::int32_t svnNumber, std::int32_t source);
    void onUpdateStatus(std::int32_t failed);

    view::ViewInterface* view = nullptr;
    model::ModelInterface* model = nullptr;
    downloader::DownloaderInterface* downloader = nullptr;
    std::int32_t deviceSvn = message::noSvnNumber;
    std::int32_t imageSvn = message::noSvnNumber;
    std::int32_t interactive = 1;
    bool autoStarted = false;
    std::int32_t result = 0;
    bool deviceFound = false;
    bool closing = false;
    QuitRequest quit;
};

} // namespace controller
