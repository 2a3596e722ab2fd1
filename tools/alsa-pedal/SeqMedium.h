#pragma once

#include "Endpoint.h"
#include "SeqClient.h"

#include <memory>

namespace alsapedal
{

// The pedal's pair as a client of the sequencer: it vanishes with its port and
// comes back as a new client with new numbers, as a USB device's port does.
class SeqMedium final : public PedalMedium
{
public:
    Endpoint& plugIn(const juce::String& name) override;
    void unplug() override;

private:
    std::unique_ptr<SeqClient> current;
    // The last one, without its port, kept open while the pedal is gone so that
    // the sequencer gives the next one another client number.
    std::unique_ptr<SeqClient> previous;
};

} // namespace alsapedal
