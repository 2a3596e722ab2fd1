/*
 * Renders the embedded SVG into a new square bitmap on each call.
 */
#include "Icon.h"

#include "view/IconSvg.h"

namespace view
{

juce::Image programIcon(int size)
{
    // Cleared to transparent, so an SVG that does not parse gives a blank icon, not a null one.
    juce::Image icon(juce::Image::ARGB, size, size, true);
    const auto svg = juce::XmlDocument::parse(juce::String::fromUTF8(iconSvg));
    if (svg == nullptr)
        return icon;
    if (const auto drawable = juce::Drawable::createFromSVG(*svg))
    {
        juce::Graphics g(icon);
        drawable->drawWithin(g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return icon;
}

} // namespace view
