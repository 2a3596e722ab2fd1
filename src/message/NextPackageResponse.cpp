/*
 * Carries one image packet with its index and the packet count, and compares such messages by
 * value.
 */
#include "NextPackageResponse.h"

#include "MessageType.h"

namespace message
{

NextPackageResponse::NextPackageResponse(std::int32_t packetIndex, std::int32_t packetCount,
                                         juce::Array<juce::uint8> bytes)
    : BaseMessage(code(MessageType::NextPackageResponse)), index(packetIndex), count(packetCount), packet(std::move(bytes))
{
}

bool NextPackageResponse::equals(const BaseMessage& other) const
{
    // The cast below is unchecked, so the code must match first.
    if (other.type != type)
        return false;

    const auto& that = static_cast<const NextPackageResponse&>(other);
    // Packets compare byte by byte, after the cheaper integers.
    return that.index == index && that.count == count && that.packet == packet;
}

} // namespace message
