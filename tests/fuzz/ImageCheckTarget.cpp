// The build-time image check: any bytes as an image either pass or break one
// rule, reported as one line at an offset in the file (its end for what is
// missing there).

#include "Targets.h"

#include "image/ImageCheck.h"

namespace fuzzing
{

void imageCheck(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    const auto fault = image::check(bytes);
    if (! fault.has_value())
        return;

    if (fault->offset > size)
        fail("the fault's offset lies beyond the end of the image");
    if (fault->rule.empty() || fault->rule.find('\n') != std::string::npos)
        fail("the fault is not one line");
}

} // namespace fuzzing
