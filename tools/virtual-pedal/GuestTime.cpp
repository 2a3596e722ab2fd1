/*
 * Splits a thread's CPU and wall time among the kinds of guest work that run on it. Opening a
 * scope links it to the thread's innermost one, and at each boundary the span just ended goes to
 * the scope that was running, so nested time is not counted twice. Tallies sit in one registry
 * keyed by thread number: a thread looks up its entry once under the lock, then adds to it through
 * atomics, while a report walks the entries under that lock. Scopes must end on the thread that
 * opened them, innermost first, because the chain is thread-local.
 */
#include "GuestTime.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>

#if JUCE_LINUX
#include <unistd.h>
#endif

namespace virtualpedal
{

namespace
{

constexpr int kindCount = 3;
// Indexed by the value of Kind, so the names must keep that enum's order.
const char* const kindNames[kindCount] = { "pedal", "screenLog", "link" };

struct ThreadTallies
{
    std::array<std::atomic<std::int64_t>, kindCount> cpuNs {};
    std::array<std::atomic<std::int64_t>, kindCount> wallNs {};
};

// A thread's tallies outlive it, for the report at the end.
struct Registry
{
    std::mutex lock;
    std::map<std::int64_t, ThreadTallies> threads;
};

Registry& registry()
{
    // Never destroyed: a thread may still charge during static destruction.
    static auto* instance = new Registry();
    return *instance;
}

// The number that /proc shows for the thread, which the benchmark reads.
std::int64_t threadNumber()
{
#if JUCE_LINUX
    return static_cast<std::int64_t>(gettid());
#else
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(juce::Thread::getCurrentThreadId()));
#endif
}

ThreadTallies& thisThread()
{
    thread_local ThreadTallies* mine = nullptr;
    if (mine == nullptr)
    {
        auto& all = registry();
        const std::lock_guard<std::mutex> guard(all.lock);
        // The pointer stays valid while other threads add entries, since a std::map does not move
        // its nodes.
        mine = &all.threads[threadNumber()];
    }
    return *mine;
}

GuestTime::Tally now()
{
    timespec cpu {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return { std::int64_t(cpu.tv_sec) * 1000000000 + cpu.tv_nsec,
             std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() };
}

thread_local GuestTime::Scope* innermost = nullptr;

} // namespace

GuestTime::Scope::Scope(Kind kindToCharge) : kind(kindToCharge), outer(innermost), since(now())
{
    // With a pedal scope from 0 to 10 ms and a link scope inside it from 4 to 7 ms, pedal gets 4
    // here, link 3 on its exit, and pedal the last 3.
    if (outer != nullptr)
        outer->charge(since);
    innermost = this;
}

GuestTime::Scope::~Scope()
{
    const auto end = now();
    charge(end);
    innermost = outer;
    if (outer != nullptr)
        outer->since = end;
}

void GuestTime::Scope::charge(const Tally& until)
{
    auto& tallies = thisThread();
    const auto k = static_cast<size_t>(kind);
    tallies.cpuNs[k].fetch_add(until.cpuNs - since.cpuNs, std::memory_order_relaxed);
    tallies.wallNs[k].fetch_add(until.wallNs - since.wallNs, std::memory_order_relaxed);
    since = until;
}

GuestTime::Tally GuestTime::onThisThread(Kind kind)
{
    const auto& tallies = thisThread();
    const auto k = static_cast<size_t>(kind);
    return { tallies.cpuNs[k].load(std::memory_order_relaxed), tallies.wallNs[k].load(std::memory_order_relaxed) };
}

juce::String GuestTime::report()
{
    auto& all = registry();
    const std::lock_guard<std::mutex> guard(all.lock);
    juce::String lines;
    // A scope still open counts only up to its last charge.
    for (const auto& [tid, tallies] : all.threads)
        for (size_t k = 0; k < size_t(kindCount); ++k)
            if (const auto wall = tallies.wallNs[k].load(); wall > 0)
                lines << "{\"tid\":" << juce::String(tid) << ",\"kind\":\"" << kindNames[k]
                      << "\",\"cpuMs\":" << juce::String(tallies.cpuNs[k].load() / 1e6, 4)
                      << ",\"wallMs\":" << juce::String(wall / 1e6, 4) << "}\n";
    return lines;
}

} // namespace virtualpedal
