/*
 * Overlaps client lifetimes: plugIn opens the new client before it closes the portless one unplug
 * set aside.
 */
#include "SeqMedium.h"

namespace alsapedal
{

Endpoint& SeqMedium::plugIn(const juce::String& name)
{
    current = std::make_unique<SeqClient>(name);
    previous.reset();
    return *current;
}

void SeqMedium::unplug()
{
    if (current == nullptr)
        return;
    current->removePort();
    previous = std::move(current);
}

} // namespace alsapedal
