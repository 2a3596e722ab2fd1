#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image
{

// The first rule of a release image that the bytes break.
struct Fault
{
    std::size_t offset;
    std::string rule;
};

// Checks everything the updater relies on without checking at run time:
// framing, order and kinds of the messages, one model id, and data messages
// whose packet indexes run from 0 with one count equal to their number.
// Framing is checked over the whole image first, then message by message.
std::optional<Fault> check(const std::vector<std::uint8_t>& bytes);

} // namespace image
