#include "Application.h"

#include "controller/Controller.h"

Application::Application() = default;

Application::~Application() = default;

bool Application::isAutoUpdate(const juce::String& commandLineParameters)
{
    return commandLineParameters.equalsIgnoreCase("--autoupdate");
}

void Application::initialise(const juce::String& commandLineParameters)
{
    const bool autoUpdate = isAutoUpdate(commandLineParameters);

    controller = std::make_unique<controller::Controller>();
    controller->start(autoUpdate ? 0 : 1);

    // The whole run happens here; the framework finds the quit already
    // delivered when this returns and goes straight to shutdown.
    juce::MessageManager::getInstance()->runDispatchLoop();
}

void Application::shutdown()
{
    juce::Thread::sleep(200);

    // A second copy never ran initialise and keeps the framework's 0.
    if (controller != nullptr)
        setApplicationReturnValue(controller->getResult());
}
