// The ALSA ports on a machine without the sequencer's device (its driver not
// loaded), as this one may be: run only where /dev/snd/seq is absent.

#include "midi/Midi.h"
#include "midi/alsa/AlsaPorts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{

// What the process writes to standard error meanwhile.
class StandardErrorCapture
{
public:
    StandardErrorCapture() : file(std::tmpfile()), saved(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fileno(file), STDERR_FILENO);
    }
    ~StandardErrorCapture()
    {
        restore();
        std::fclose(file);
    }

    juce::String text()
    {
        restore();
        std::rewind(file);
        juce::MemoryOutputStream written;
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            written.write(buffer, n);
        return written.toString();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    std::FILE* file;
    int saved;
};

TEST(AlsaPortsWithoutTheSequencer, TellNoMidiAndWriteNothingToStandardError)
{
    if (juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has the sequencer";

    StandardErrorCapture standardError;
    auto ports = std::make_unique<midi::AlsaPorts>();
    auto& alsa = *ports;
    EXPECT_FALSE(alsa.available());
    EXPECT_TRUE(alsa.getInputs().isEmpty());
    EXPECT_TRUE(alsa.getOutputs().isEmpty());

    midi::Midi link(std::move(ports));
    // The watch's looks, a few seconds' worth.
    for (int look = 0; look < 8; ++look)
    {
        EXPECT_EQ(link.findDevice(0x21), midi::Found::noMidi);
        EXPECT_FALSE(link.listingChanged());
        EXPECT_FALSE(link.isConnected());
    }
    EXPECT_EQ(standardError.text(), "");
}

} // namespace
