/*
 * Checks that equals and the type codes follow their tables, and that the queue behind sendMessage
 * delivers in order and releases what it holds. The table tests build their objects through make,
 * which ties JUCE's reference count to a shared_ptr. The queue tests post tagged messages, run the
 * loop until a Recorder has the expected number, then compare tags. Lifetimes are read from
 * TrackedMessage::alive, a shared count, so each check compares it with a value taken earlier in
 * the same test.
 */
#include "message/Listener.h"
#include "message/Messages.h"
#include "support/MessageLoopTest.h"
#include "support/MessageRecord.h"
#include "support/TrackedMessage.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using testing_support::MessageLoopTest;
using testing_support::MessageRecord;
using testing_support::TrackedMessage;

namespace
{

using Bytes = juce::Array<juce::uint8>;

struct EqualsCase
{
    const char* what;
    std::shared_ptr<message::BaseMessage> a, b;
    bool equal;
};

template <typename Kind, typename... Args>
std::shared_ptr<message::BaseMessage> make(Args&&... args)
{
    // juce::Message is reference counted; hold one reference for the shared_ptr's lifetime.
    auto* m = new Kind(std::forward<Args>(args)...);
    // A new JUCE message counts no references, so this takes it to one. The deleter takes it back
    // to zero, at which point the object deletes itself; a plain delete would meet a count that is
    // still one.
    m->incReferenceCount();
    return { m, [](message::BaseMessage* p) { p->decReferenceCount(); } };
}

// NaN is unequal to itself under ==, so two ProgressUpdate messages that both carry it are
// expected to differ.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(MessageEquals, FollowsTheKindsPayloadRules)
{
    // The unequal packet rows each change one thing: the index, the count, the length or a byte.
    // Packets 1 and 2 of 491 carry the same bytes F0 F7 and must still differ.
    const EqualsCase cases[] = {
        { "same payload-less kind", make<message::HelpRequest>(), make<message::HelpRequest>(), true },
        { "different payload-less kinds", make<message::HelpRequest>(), make<message::CloseRequest>(), false },
        { "same text", make<message::TextMessage>("Done"), make<message::TextMessage>("Done"), true },
        { "text differing in case", make<message::TextMessage>("Done"), make<message::TextMessage>("done"), false },
        { "same text, other kind", make<message::TextMessage>("x"), make<message::DeviceFound>("x"), false },
        { "device names", make<message::DeviceFound>("Kelvo boot"), make<message::DeviceFound>("Kelvo boot"), true },
        { "same progress", make<message::ProgressUpdate>(0.5), make<message::ProgressUpdate>(0.5), true },
        { "NaN progress", make<message::ProgressUpdate>(notANumber), make<message::ProgressUpdate>(notANumber), false },
        { "different status", make<message::UpdateStatus>(0), make<message::UpdateStatus>(1), false },
        { "same svn", make<message::SVNUpdate>(1550, 2), make<message::SVNUpdate>(1550, 2), true },
        { "svn of other source", make<message::SVNUpdate>(1550, 2), make<message::SVNUpdate>(1550, 3), false },
        { "other svn", make<message::SVNUpdate>(1550, 2), make<message::SVNUpdate>(1551, 2), false },
        { "model id", make<message::ModelIdResponse>(juce::uint8 { 0x21 }),
          make<message::ModelIdResponse>(juce::uint8 { 0x21 }), true },
        { "other model id", make<message::ModelIdResponse>(juce::uint8 { 0x21 }),
          make<message::ModelIdResponse>(juce::uint8 { 0x22 }), false },
        { "same packet", make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF7 }),
          make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF7 }), true },
        { "same bytes, other index", make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF7 }),
          make<message::NextPackageResponse>(2, 491, Bytes { 0xF0, 0xF7 }), false },
        { "other count", make<message::NextPackageResponse>(1, 491, Bytes {}),
          make<message::NextPackageResponse>(1, 490, Bytes {}), false },
        { "shorter packet", make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF7 }),
          make<message::NextPackageResponse>(1, 491, Bytes { 0xF0 }), false },
        { "other byte", make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF7 }),
          make<message::NextPackageResponse>(1, 491, Bytes { 0xF0, 0xF6 }), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ(c.a->equals(*c.b), c.equal) << c.what;
        // The call is made on one of the two objects, so a kind check made there could pass one
        // way and fail the other.
        EXPECT_EQ(c.b->equals(*c.a), c.equal) << c.what << " (reversed)";
    }
}

TEST(MessageTypes, CarryTheirCodes)
{
    // Each code is pinned by its number, so a kind inserted among the others cannot shift them
    // unnoticed. The table has no row for 8, 9 and 18.
    const std::pair<std::shared_ptr<message::BaseMessage>, int> kinds[] = {
        { make<message::HelpRequest>(), 0 },           { make<message::HelpResponse>(""), 1 },
        { make<message::CloseRequest>(), 2 },          { make<message::UpdateRequest>(), 3 },
        { make<message::ProductInfoRequest>(), 4 },    { make<message::ProductInfoResponse>(""), 5 },
        { make<message::UpdateButtonEnable>(), 6 },    { make<message::UpdateButtonDisable>(), 7 },
        { make<message::TextMessage>(""), 10 },        { make<message::NextPackageRequest>(), 11 },
        { make<message::NextPackageResponse>(0, 0, Bytes {}), 12 },
        { make<message::ProgressUpdate>(0.0), 13 },    { make<message::ModelIdRequest>(), 14 },
        { make<message::ModelIdResponse>(juce::uint8 {}), 15 },
        { make<message::SVNUpdate>(0, 2), 16 },        { make<message::SVNNumberRequest>(), 17 },
        { make<message::DeviceNotFound>(), 19 },       { make<message::DeviceFound>(""), 20 },
        { make<message::UpdateStatus>(0), 21 },           { make<message::DeviceInUse>(""), 22 },
        { make<message::MidiUnavailable>(), 23 },         { make<message::DeviceRestarting>(""), 24 },
        { make<message::SeveralDevicesFound>(), 25 },     { make<message::CloseConfirmRequest>(true), 26 },
        { make<message::ConfirmedCloseRequest>(), 27 },
    };

    for (const auto& [m, code] : kinds)
        EXPECT_EQ(m->type, code);
}

namespace
{

// Forwards everything it receives to `next` when set, as the main window does.
class Forwarder final : public message::Listener
{
public:
    // Posts the very object it was given, without a copy, while that object's own delivery is
    // still running.
    void processMessage(message::BaseMessage& m) override
    {
        ++delivered;
        if (next != nullptr)
            next->sendMessage(&m);
    }

    // Not owned. Null ends the message's path here, as in the test that destroys its listener.
    message::Listener* next = nullptr;
    int delivered = 0;
};

class Recorder final : public message::Listener, public MessageRecord
{
public:
    void processMessage(message::BaseMessage& m) override { record(m); }
};

// The tags in order of delivery. Each recorded message must be a TrackedMessage.
std::vector<int> tags(const MessageRecord& record)
{
    std::vector<int> t;
    for (size_t i = 0; i < record.count(); ++i)
        t.push_back(record.as<TrackedMessage>(i).tag);
    return t;
}

class MessageQueue : public MessageLoopTest
{
};

} // namespace

TEST_F(MessageQueue, DeliversInPostingOrderWhateverTheRecipient)
{
    Recorder a, b;
    a.sendMessage(new TrackedMessage(3, 1));
    b.sendMessage(new TrackedMessage(3, 2));
    a.sendMessage(new TrackedMessage(3, 3));

    ASSERT_TRUE(pumpUntil([&] { return a.count() == 2 && b.count() == 1; }));
    EXPECT_THAT(tags(a), testing::ElementsAre(1, 3));
    EXPECT_THAT(tags(b), testing::ElementsAre(2));
}

TEST_F(MessageQueue, ForwardedMessageIsTheSameObjectDeliveredAfterWhatWasQueued)
{
    Recorder end;
    Forwarder forwarder;
    forwarder.next = &end;

    // Message 1 is posted first but has two hops. By the time the forwarder posts it again,
    // message 2 is already waiting, so end sees 2, then 1.
    forwarder.sendMessage(new TrackedMessage(10, 1));
    end.sendMessage(new TrackedMessage(10, 2));

    ASSERT_TRUE(pumpUntil([&] { return end.count() == 2; }));
    EXPECT_THAT(tags(end), testing::ElementsAre(2, 1));

    // Taken while end's record still holds both messages; clearing it lets go of the last
    // references, so the count must drop by two.
    const int aliveBefore = TrackedMessage::alive;
    end.clear();
    EXPECT_EQ(TrackedMessage::alive, aliveBefore - 2) << "deleted after the last delivery";
}

TEST_F(MessageQueue, MessageToADestroyedListenerIsDeletedWithoutEffect)
{
    const int aliveBefore = TrackedMessage::alive;
    auto gone = std::make_unique<Forwarder>();
    gone->sendMessage(new TrackedMessage(3));
    // The listener goes while its message is still queued. Delivery must then find no recipient,
    // and the message must still be released.
    gone.reset();

    drain();
    EXPECT_EQ(TrackedMessage::alive, aliveBefore);
}

TEST_F(MessageQueue, PostsFromAnotherThreadInterleaveInPostingOrder)
{
    Recorder r;
    r.sendMessage(new TrackedMessage(13, 1));
    // Joined before the next post, so that message 2 is queued after 1 and before 3. With the
    // thread left running, 2 and 3 could be posted in either order.
    std::thread([&] { r.sendMessage(new TrackedMessage(13, 2)); }).join();
    r.sendMessage(new TrackedMessage(13, 3));

    ASSERT_TRUE(pumpUntil([&] { return r.count() == 3; }));
    EXPECT_THAT(tags(r), testing::ElementsAre(1, 2, 3));
}
