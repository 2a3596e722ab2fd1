#include "SVNUpdate.h"

namespace message
{

SVNUpdate::SVNUpdate(std::int32_t number, std::int32_t sourceCode)
    : BaseMessage(code(MessageType::SVNUpdate)), svnNumber(number), source(sourceCode)
{
}

// Stores the enum's number, so SvnSource::Device equals a message made with a plain 2.
SVNUpdate::SVNUpdate(std::int32_t number, SvnSource sourceKind)
    : SVNUpdate(number, static_cast<std::int32_t>(sourceKind))
{
}

bool SVNUpdate::equals(const BaseMessage& other) const
{
    if (other.type != type)
        return false;

    const auto& that = static_cast<const SVNUpdate&>(other);
    return that.svnNumber == svnNumber && that.source == source;
}

juce::String revisionText(std::int32_t svnNumber)
{
    return " - R" + juce::String(svnNumber);
}

} // namespace message
