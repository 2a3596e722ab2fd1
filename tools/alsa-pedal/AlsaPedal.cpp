/*
 * Carries MIDI between the device model and its endpoints in a single poll loop. The constructor
 * bridges the fixed pairs and then the pedal's own pair if it is listed; run() forwards what the
 * endpoints received and lets followPedal() compare the listing with what is plugged in. The
 * model's change callback only writes a byte to a pipe that the loop polls, so it never touches
 * bridges or endpoints itself.
 */
#include "AlsaPedal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace alsapedal
{

namespace
{

// Only for noticing a stop request: everything else wakes the loop itself.
constexpr int stopCheckMs = 100;

} // namespace

AlsaPedal::AlsaPedal(const virtualpedal::Config& config, std::unique_ptr<PedalMedium> pedalMedium)
    : fixedPairs((config.through.isNotEmpty() ? 1 : 0) + config.ports.size()),
      pedal(config),
      ports(pedal.createPorts()),
      medium(std::move(pedalMedium))
{
    int fds[2];
    // Non-blocking at both ends: the drain in run() stops at an empty pipe, and the callback does
    // not stall on a full one.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    wakeRead = fds[0];
    wakeWrite = fds[1];
    pedal.onPortsChanged([fd = wakeWrite] {
        const char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] const auto written = write(fd, &byte, 1);
    });

    try
    {
        const auto listed = ports->getInputs();
        for (int i = 0; i < fixedPairs && i < listed.size(); ++i)
        {
            auto client = std::make_unique<SeqClient>(listed[i].name);
            auto bridge = std::make_unique<PortBridge>(*ports, listed[i].identifier, *client);
            others.push_back({ std::move(client), std::move(bridge) });
        }
        followPedal();
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so the callback and the pipe are
        // released here.
        pedal.onPortsChanged(nullptr);
        close(wakeRead);
        close(wakeWrite);
        throw;
    }
}

AlsaPedal::~AlsaPedal()
{
    // Comes before the pipe is closed, or a late change could write to a closed or reused
    // descriptor.
    pedal.onPortsChanged(nullptr);
    unplugPedal();
    others.clear();
    close(wakeRead);
    close(wakeWrite);
}

void AlsaPedal::run(const std::atomic<bool>& stop)
{
    while (! stop)
    {
        std::vector<pollfd> fds { { wakeRead, POLLIN, 0 } };
        for (const auto& other : others)
        {
            const auto more = other.client->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        if (pedalEndpoint != nullptr)
        {
            const auto more = pedalEndpoint->pollDescriptors();
            fds.insert(fds.end(), more.begin(), more.end());
        }
        poll(fds.data(), fds.size(), stopCheckMs);

        for (const auto& other : others)
            other.bridge->forwardReceived();
        if (pedalBridge != nullptr)
            pedalBridge->forwardReceived();

        // Emptied before the listing is read: a change that comes after the drain leaves its byte
        // for the next poll, whereas draining afterwards could swallow it.
        char drained[64];
        while (read(wakeRead, drained, sizeof(drained)) > 0)
        {
        }
        followPedal();
    }
}

void AlsaPedal::followPedal()
{
    const auto listed = ports->getInputs();
    // With a through pair and two other ports fixedPairs is 3, so the pedal's pair is entry 3 and
    // exists only when a fourth is listed.
    const bool listedNow = listed.size() > fixedPairs;
    // A different identifier means a new connection, so the pair is replaced even if its absence
    // was never seen.
    if (listedNow && pedalBridge != nullptr && listed[fixedPairs].identifier == connection)
        return;
    if (! listedNow && pedalBridge == nullptr)
        return;

    unplugPedal();
    if (! listedNow)
        return;

    connection = listed[fixedPairs].identifier;
    pedalEndpoint = &medium->plugIn(listed[fixedPairs].name);
    pedalBridge = std::make_unique<PortBridge>(*ports, connection, *pedalEndpoint);
}

void AlsaPedal::unplugPedal()
{
    // The bridge first: it waits for an answer being sent to the endpoint.
    pedalBridge.reset();
    if (pedalEndpoint != nullptr)
        medium->unplug();
    pedalEndpoint = nullptr;
}

} // namespace alsapedal
