/*
 * Announces a label's text when it changes, skipping an empty one.
 */
#include "AnnouncedLabel.h"

#include "Announcer.h"

namespace view
{

void AnnouncedLabel::textWasChanged()
{
    if (getText().isNotEmpty())
        Announcer::announce(getText());
}

} // namespace view
