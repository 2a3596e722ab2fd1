#pragma once

#include "BaseMessage.h"
#include "MessageType.h"
#include "protocol/Protocol.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace message
{

// The number that stands for "none received", as a pedal with erased flash
// reports it.
constexpr std::int32_t noSvnNumber = protocol::noSvnNumber;

// A firmware revision number and where it comes from; noSvnNumber is none.
class SVNUpdate final : public BaseMessage
{
public:
    SVNUpdate(std::int32_t svnNumber, std::int32_t source);
    SVNUpdate(std::int32_t svnNumber, SvnSource source);

    bool equals(const BaseMessage& other) const override;

    const std::int32_t svnNumber;
    const std::int32_t source;
};

// How the window shows a revision after a name: " - R" and the number.
juce::String revisionText(std::int32_t svnNumber);

} // namespace message
