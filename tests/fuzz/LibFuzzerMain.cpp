// One libFuzzer executable per target; FLASHMERE_FUZZ_TARGET names its entry.

#include "Targets.h"

#include <juce_core/juce_core.h>

namespace
{

// A JUCE assertion is a finding too (the test suite fails on one as well).
class AssertionsCrash final : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (message.startsWith("JUCE Assertion failure"))
            fuzzing::fail(message.toRawUTF8());
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never destroyed: JUCE asserts when the current logger goes, and at exit
    // that assertion would reach this logger halfway through its destruction.
    juce::Logger::setCurrentLogger(new AssertionsCrash());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FLASHMERE_FUZZ_TARGET(data, size);
    return 0;
}
