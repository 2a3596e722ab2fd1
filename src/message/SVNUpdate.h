#pragma once

#include "BaseMessage.h"
#include "MessageType.h"

#include <cstdint>

namespace message
{

// A firmware revision number and where it comes from. -1 means "no number".
class SVNUpdate final : public BaseMessage
{
public:
    SVNUpdate(std::int32_t svnNumber, std::int32_t source);
    SVNUpdate(std::int32_t svnNumber, SvnSource source);

    bool equals(const BaseMessage& other) const override;

    const std::int32_t svnNumber;
    const std::int32_t source;
};

} // namespace message
