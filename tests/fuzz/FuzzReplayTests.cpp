// Every fuzz target's seed corpus and saved findings, through the same entry
// functions as the fuzzers but without libFuzzer: a fixed finding that comes
// back fails here, in every build.

#include "fuzz/Targets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <iostream>
#include <string>

namespace
{

struct Target
{
    const char* name;
    void (*entry)(const std::uint8_t*, std::size_t);
};

const Target targets[] = {
    { "midi-input", fuzzing::midiInput },
    { "svn-reply", fuzzing::svnReply },
    { "image-check", fuzzing::imageCheck },
};

// Names the target in the test's name and output, not its bytes.
void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}

juce::Array<juce::File> inputsIn(const juce::String& folder, const char* target)
{
    const auto dir = juce::File(FLASHMERE_FUZZ_DIR).getChildFile(folder).getChildFile(target);
    auto files = dir.findChildFiles(juce::File::findFiles, false);
    files.sort();
    return files;
}

void replay(const Target& target, const juce::Array<juce::File>& inputs)
{
    for (const auto& file : inputs)
    {
        SCOPED_TRACE(file.getFullPathName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // A finding ends the process, with the input's name in the output just above.
        std::cerr << "replaying " << file.getFileName() << std::endl;
        target.entry(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
    }
}

class FuzzReplay : public testing::TestWithParam<Target>
{
};

} // namespace

TEST_P(FuzzReplay, SeedsAndSavedFindingsPassTheTarget)
{
    const auto seeds = inputsIn("corpus", GetParam().name);
    EXPECT_FALSE(seeds.isEmpty()) << "no seed corpus";

    replay(GetParam(), seeds);
    replay(GetParam(), inputsIn("regressions", GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(targets),
                         [](const auto& info)
                         {
                             auto name = std::string(info.param.name);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });
