#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace downloader
{

// The pedal's SVN number from its reply to the SVN query: the reply's data
// bytes as the link collects them, the six-byte header first (its command
// byte is not looked at). The packed payload's first four bytes are the
// number, least significant first; a reply too short to hold all four
// carries none.
std::optional<std::int32_t> svnNumberFromReply(const juce::Array<juce::uint8>& reply);

} // namespace downloader
