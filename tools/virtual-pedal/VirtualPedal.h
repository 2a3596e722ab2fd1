#pragma once

#include "Config.h"
#include "Transcript.h"

#include "midi/Midi.h"

#include <functional>
#include <memory>
#include <thread>

namespace virtualpedal
{

class Device;

// A pedal in boot mode, on MIDI ports inside this process, for tests, demos
// and benchmarks. It answers probes and SVN queries after a delay, checks the
// firmware stream as the pedal would, restarts at its end and then reports
// the new SVN number only if the stream was complete and intact. It sends
// from a thread of its own, as the operating system's MIDI input thread would.
class VirtualPedal
{
public:
    explicit VirtualPedal(const Config& config);
    // Unplugs the pedal: its ports vanish, ports already open on it go quiet,
    // and its thread has ended when this returns.
    ~VirtualPedal();

    VirtualPedal(const VirtualPedal&) = delete;
    VirtualPedal& operator=(const VirtualPedal&) = delete;

    // Ports that show this pedal while it lives; they may outlive it.
    std::unique_ptr<midi::Ports> createPorts();

    // A link on ports of a pedal of its own, which lives as long as the link.
    static std::unique_ptr<midi::Midi> createLink(const Config& config);
    // The same with a second pedal of its own, whose ports are listed before the first one's.
    static std::unique_ptr<midi::Midi> createLink(const Config& config, const Config& second);

    std::vector<Transcript::Event> transcript() const;

    // Called whenever the listed ports change, on whichever thread changed them
    // and with the pedal's lock held: it may take note, never call the pedal.
    void onPortsChanged(std::function<void()> callback);

private:
    // Ports that alone keep a new pedal alive.
    static std::unique_ptr<midi::Ports> createOwnedPorts(const Config& config);

    std::shared_ptr<Device> device;
    std::thread delivery;
};

} // namespace virtualpedal
