#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Entry points that take any bytes at all. libFuzzer drives them (./fuzz.sh);
// the test suite replays the seed corpus and every saved finding through them.
// Beyond not crashing, each checks what its code promises and calls fail()
// when that does not hold.
namespace fuzzing
{

// The byte stream that arrives at the link's input port, cut into messages as
// JUCE's ports cut it, while the link waits for a reply.
void midiInput(const std::uint8_t* data, std::size_t size);

// The data bytes of an SVN reply, as the link hands them to the downloader.
void svnReply(const std::uint8_t* data, std::size_t size);

// A release image, as the build checks it before embedding it.
void imageCheck(const std::uint8_t* data, std::size_t size);

// Ends the process with a crash, which both libFuzzer and the test run take as a finding.
[[noreturn]] inline void fail(const char* broken)
{
    std::fprintf(stderr, "fuzz target: %s\n", broken);
    std::abort();
}

} // namespace fuzzing
