// The SVN reply as the downloader unpacks it: any data bytes, header first.
// A number comes out exactly when the payload after the six header bytes
// holds a top-bits byte and four bytes, and it is those four bytes, least
// significant first, each with bit 7 from the top-bits byte.

#include "Targets.h"

#include "protocol/Protocol.h"

namespace fuzzing
{

void svnReply(const std::uint8_t* data, std::size_t size)
{
    const juce::Array<juce::uint8> reply(data, static_cast<int>(size));
    const auto number = protocol::svnNumberFromReply(reply);

    constexpr std::size_t header = 6;
    const bool whole = size >= header + 5;
    if (number.has_value() != whole)
        fail(whole ? "no number from a reply that holds one" : "a number from a reply too short to hold one");
    if (! whole)
        return;

    const auto topBits = data[header];
    std::uint32_t expected = 0;
    for (int k = 0; k < 4; ++k)
    {
        const auto bit7 = (topBits >> (6 - k)) & 1;
        const auto byte = static_cast<std::uint32_t>(data[header + 1 + k] | bit7 << 7);
        expected |= byte << (8 * k);
    }
    if (static_cast<std::uint32_t>(*number) != expected)
        fail("the number is not the reply's first four unpacked bytes");
}

} // namespace fuzzing
