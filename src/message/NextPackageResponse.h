#pragma once

#include "BaseMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace message
{

// One packet of the image; `packet` is empty once `index` reaches `count`.
class NextPackageResponse final : public BaseMessage
{
public:
    NextPackageResponse(std::int32_t index, std::int32_t count, juce::Array<juce::uint8> packet);

    bool equals(const BaseMessage& other) const override;

    const std::int32_t index;
    const std::int32_t count;
    const juce::Array<juce::uint8> packet;
};

} // namespace message
