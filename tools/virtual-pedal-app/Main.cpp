// The updater on the virtual pedal's ports: the same application as flashmere,
// for demos, end-to-end tests and benchmarks on machines without a pedal.

#include "PacingLog.h"
#include "ScreenLog.h"
#include "app/Application.h"
#include "virtual-pedal/VirtualPedal.h"

#include <iostream>
#include <memory>
#include <optional>

namespace
{

std::optional<virtualpedal::Config> pedalConfig;
std::optional<virtualpedal::Config> secondPedalConfig;
int autoUpdateBoundMs = Application::autoUpdateBoundMs;
constexpr const char* boundVariable = "FLASHMERE_AUTOUPDATE_BOUND_MS";
// Test cases that run side by side each take a single-instance lock of their own.
constexpr const char* instanceVariable = "FLASHMERE_INSTANCE";
// For bench.sh: the worker's times for each data message, written at the end.
std::unique_ptr<virtualpedal::PacingLog> pacingLog;

// Runs during assembly, so a second copy that never assembles creates neither
// a pedal nor a screen log (which would overwrite the first copy's files).
std::unique_ptr<midi::MidiIf> createVirtualLink()
{
    const auto screenLog = juce::SystemStats::getEnvironmentVariable("FLASHMERE_SCREEN_LOG", {});
    if (screenLog.isNotEmpty())
        new virtualpedal::ScreenLog(juce::File(screenLog)); // deleted at JUCE's shutdown

    if (secondPedalConfig)
        return virtualpedal::VirtualPedal::createLink(*pedalConfig, *secondPedalConfig);
    return virtualpedal::VirtualPedal::createLink(*pedalConfig);
}

juce::JUCEApplicationBase* createApplication()
{
    Application::Options options;
    options.unattendedBoundMs = autoUpdateBoundMs;
    const auto instance = juce::SystemStats::getEnvironmentVariable(instanceVariable, {});
    if (instance.isNotEmpty())
        options.instanceName = app::fullName + juce::String(" ") + instance;
    options.pacingObserver = pacingLog.get();
    return new Application(createVirtualLink, options);
}

} // namespace

int main(int argc, char* argv[])
{
    using virtualpedal::Config;
    juce::String error;
    pedalConfig = Config::fromEnvironment(error);
    if (! pedalConfig)
    {
        std::cerr << "flashmere-virtual-pedal: " << Config::configVariable << ": " << error << std::endl;
        return 2;
    }
    if (juce::SystemStats::getEnvironmentVariable(Config::secondConfigVariable, {}).isNotEmpty())
    {
        secondPedalConfig = Config::fromEnvironment(error, Config::secondConfigVariable, Config::secondLogVariable);
        if (! secondPedalConfig)
        {
            std::cerr << "flashmere-virtual-pedal: " << Config::secondConfigVariable << ": " << error << std::endl;
            return 2;
        }
    }

    // A shorter bound for unattended runs, so that tests reach it quickly.
    const auto bound = juce::SystemStats::getEnvironmentVariable(boundVariable, {});
    if (bound.isNotEmpty())
    {
        if (! bound.containsOnly("0123456789") || bound.length() > 9 || bound.getIntValue() <= 0)
        {
            std::cerr << "flashmere-virtual-pedal: " << boundVariable << ": milliseconds above 0" << std::endl;
            return 2;
        }
        autoUpdateBoundMs = bound.getIntValue();
    }

    const auto pacingLogPath = juce::SystemStats::getEnvironmentVariable("FLASHMERE_PACING_LOG", {});
    if (pacingLogPath.isNotEmpty())
        pacingLog = std::make_unique<virtualpedal::PacingLog>(
            juce::File::getCurrentWorkingDirectory().getChildFile(pacingLogPath));

    juce::JUCEApplicationBase::createInstance = &createApplication;
#if JUCE_WINDOWS
    // A Windows JUCE program reads its command line from the system itself.
    juce::ignoreUnused(argc, argv);
    const int exitCode = juce::JUCEApplicationBase::main();
#else
    const int exitCode = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
#endif

    // Before static destruction, where JUCE's leak detector would count it.
    pedalConfig.reset();
    secondPedalConfig.reset();
    // The application and its threads have ended: the log is complete.
    pacingLog.reset();
    return exitCode;
}
