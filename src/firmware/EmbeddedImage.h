#pragma once

#include <cstdint>

// The release image, checked and written out as a source by the build
// (tools/image); it lives in the program's constant data.
namespace firmware
{
extern const std::uint8_t imageData[];
extern const std::int64_t imageSize;
} // namespace firmware
