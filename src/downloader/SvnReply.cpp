#include "SvnReply.h"

#include "midi/Packing.h"
#include "midi/Protocol.h"

namespace downloader
{

std::optional<std::int32_t> svnNumberFromReply(const juce::Array<juce::uint8>& reply)
{
    // Tested first, so that no pointer is made past the end of a shorter reply
    // (nor from the null data of an empty one).
    const int payloadSize = reply.size() - midi::protocol::headerSize;
    if (payloadSize <= 0)
        return std::nullopt;

    const auto raw = midi::packing::unpack(reply.begin() + midi::protocol::headerSize, payloadSize);

    if (raw.size() < 4)
        return std::nullopt;

    return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw[0])
                                     | static_cast<std::uint32_t>(raw[1]) << 8
                                     | static_cast<std::uint32_t>(raw[2]) << 16
                                     | static_cast<std::uint32_t>(raw[3]) << 24);
}

} // namespace downloader
