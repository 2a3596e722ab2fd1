#include "support/MessageLoopTest.h"
#include "support/TrackedMessage.h"

#include "message/Listener.h"

using testing_support::TrackedMessage;

namespace
{
class Counter final : public message::Listener
{
public:
    void processMessage(message::BaseMessage&) override { ++delivered; }
    int delivered = 0;
};
} // namespace

// In a process of its own: once the quit is posted, the queue takes nothing more.
TEST(MessageQueueAfterQuit, DeletesPostsAtOnce)
{
    Counter counter;
    juce::MessageManager::getInstance()->stopDispatchLoop();

    const int aliveBefore = TrackedMessage::alive;
    counter.sendMessage(new TrackedMessage(3));
    EXPECT_EQ(TrackedMessage::alive, aliveBefore);

    juce::MessageManager::getInstance()->runDispatchLoop(); // returns at the quit
    EXPECT_EQ(counter.delivered, 0);
}
