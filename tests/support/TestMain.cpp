#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{

// JUCE reports assertions through its logger (JUCE_LOG_ASSERTIONS); here each
// one becomes a failure of the running test.
class AssertionsFailTests final : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        std::cerr << message << std::endl;
        if (message.startsWith("JUCE Assertion failure"))
            ADD_FAILURE() << message;
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    AssertionsFailTests logger;
    juce::Logger::setCurrentLogger(&logger);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger(nullptr);
    return result;
}
