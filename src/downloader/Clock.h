#pragma once

#include <chrono>

namespace downloader
{

// The clock that the transfer's pauses run to, and that their times are told on.
using Clock = std::chrono::steady_clock;

} // namespace downloader
