/*
 * Turns the desktop's settings into JUCE's global scale factor: follow reads them, askedBy makes
 * one scale of them, and beyond divides out what the display already has.
 */
#include "DesktopScale.h"

#include <optional>

namespace view
{

namespace
{
// The X resources' line "Xft.dpi:<blanks><number>".
std::optional<double> xftDpiOf(const juce::String& resources)
{
    for (const auto& line : juce::StringArray::fromLines(resources))
    {
        if (! line.startsWith("Xft.dpi:"))
            continue;
        const auto value = line.fromFirstOccurrenceOf(":", false, false).trim();
        // Signs and exponents are refused; a line that fails is skipped and the search goes on.
        if (value.isNotEmpty() && value.containsOnly("0123456789.") && value.getDoubleValue() > 0.0)
            return value.getDoubleValue();
    }
    return std::nullopt;
}
} // namespace

double DesktopScale::askedBy(const Settings& settings)
{
    // "2" gives 2; "1.5", "0" and "100" fall through to Xft.dpi, where 144 gives 1.5.
    const auto gdkScale = settings.gdkScale.trim();
    if (gdkScale.isNotEmpty() && gdkScale.containsOnly("0123456789") && gdkScale.length() <= 2
        && gdkScale.getIntValue() >= 1)
        return gdkScale.getIntValue();
    // 96 dots per inch is the desktop's scale 1.
    return xftDpiOf(settings.xResources).value_or(96.0) / 96.0;
}

double DesktopScale::beyond(double asked, double found)
{
    // Asked 3 where 2 was found gives 1.5; asked 1 where 2 was found gives 1.
    return found > 0.0 && asked > found ? asked / found : 1.0;
}

void DesktopScale::follow()
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* main = desktop.getDisplays().getPrimaryDisplay();
    // The display's scale holds the global factor too: JUCE's own part of it.
    const double found = main != nullptr ? main->scale / desktop.getGlobalScaleFactor() : 1.0;
    // With the global factor divided out of found, a repeated call does not compound it.
    const auto factor = beyond(askedBy(read()), found);
    if (factor != 1.0)
        desktop.setGlobalScaleFactor(static_cast<float>(factor));
}

} // namespace view
