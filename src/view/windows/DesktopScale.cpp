#include "view/DesktopScale.h"

namespace view
{

// JUCE follows Windows' own scale for each display.
DesktopScale::Settings DesktopScale::read()
{
    return {};
}

} // namespace view
