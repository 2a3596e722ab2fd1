#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace virtualpedal
{

// The time that work of one side spends on another side's thread: the
// pedal's receiving on the updater's sending thread, the screen log's on the
// message thread, and the link's input callbacks on the pedal's own thread.
// Tallied per thread, CPU and wall time, so that a benchmark can tell the
// updater's own share of each thread apart from the rest of the process.
class GuestTime
{
public:
    enum class Kind { pedal, screenLog, link };

    struct Tally
    {
        std::int64_t cpuNs = 0;
        std::int64_t wallNs = 0;
    };

    // Charges its span on this thread to the kind; a scope within it takes
    // its own span out of this one's.
    class Scope
    {
    public:
        explicit Scope(Kind kind);
        ~Scope();

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        void charge(const Tally& now);

        const Kind kind;
        Scope* const outer;
        Tally since;
    };

    // This thread's tally of the kind so far.
    static Tally onThisThread(Kind kind);

    // Every thread's tallies so far, one JSON object a line:
    // {"tid":..,"kind":"pedal","cpuMs":..,"wallMs":..}, tid as the kernel numbers the thread.
    static juce::String report();
};

} // namespace virtualpedal
