/*
 * Reads recorded messages back through unchecked downcasts, which hold because record() accepts
 * nothing but a BaseMessage; an index past the end throws.
 */
#include "MessageRecord.h"

namespace testing_support
{

const message::BaseMessage& MessageRecord::at(size_t i) const
{
    return static_cast<const message::BaseMessage&>(*messages.at(i));
}

std::vector<int> MessageRecord::types() const
{
    std::vector<int> codes;
    for (const auto& m : messages)
        codes.push_back(static_cast<const message::BaseMessage&>(*m).type);
    return codes;
}

} // namespace testing_support
