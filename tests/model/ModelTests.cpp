/*
 * Sends request messages to a model built over a firmware image and checks the answers that a
 * recording controller collects. The fixture's tests queue requests, pump the message loop until
 * enough answers have arrived, then read them by their position in the recording. That recording
 * grows through a test, so the positions and totals in later checks depend on what was sent
 * before. Two tests do without the fixture and call the model directly: one holds the help text
 * against the reasons shown to the user, the other walks small malformed images.
 */
#include "model/Model.h"

#include "controller/Controller.h"
#include "controller/ControllerIF.h"
#include "firmware/FirmwareBaseClass.h"
#include "message/Messages.h"
#include "support/MessageLoopTest.h"
#include "support/MessageRecord.h"
#include "support/TrackedMessage.h"

#include <algorithm>
#include <vector>

namespace
{

using Bytes = std::vector<juce::uint8>;

// An image over bytes of the test's choosing, with the committed release's
// facts. Only the first `visible` bytes belong to the image; any others stand
// behind its end, where the model must never look.
class TestFirmware final : public FirmwareBaseClass
{
public:
    // The size told to the base comes from visible, not from the vector, which lets a case place
    // bytes just behind the image's end. visible must not exceed the number of bytes given.
    TestFirmware(Bytes imageBytes, size_t visible)
        : FirmwareBaseClass("Kelvo", "1.1.00", 1550), bytes(std::move(imageBytes))
    {
        // Points into this object's own vector, so the image stays valid as long as the object,
        // whatever becomes of the caller's bytes.
        data = bytes.data();
        size = static_cast<std::int64_t>(visible);
    }

    // The whole vector is the image. imageBytes is copied into the other constructor's parameter,
    // not moved, so size() is right in whichever order the arguments are evaluated.
    explicit TestFirmware(Bytes imageBytes) : TestFirmware(imageBytes, imageBytes.size()) {}

    static Bytes release()
    {
        juce::MemoryBlock file;
        juce::File(FLASHMERE_TEST_RELEASE_IMAGE).loadFileAsData(file);
        const auto* first = static_cast<const juce::uint8*>(file.getData());
        return { first, first + file.getSize() };
    }

private:
    // Const because the base's data pointer refers to its storage: a change that reallocated it
    // would leave that pointer dangling.
    const Bytes bytes;
};

// Turns a packet into the vector type of the expected bytes, so that whole packets compare with
// one EXPECT_EQ.
Bytes toBytes(const juce::Array<juce::uint8>& packet)
{
    return { packet.begin(), packet.end() };
}

class ModelTest : public testing_support::MessageLoopTest
{
protected:
    // Delivers the messages to the model and waits for as many answers in all.
    void deliver(std::vector<message::BaseMessage*> messages, size_t answersInAll)
    {
        for (auto* m : messages)
            model.sendMessage(m);
        // answersInAll counts everything recorded so far, not just the answers to this call. A
        // timeout fails the test but returns only from this helper, so the caller's next lines
        // still run.
        ASSERT_TRUE(pumpUntil([&] { return controller.count() >= answersInAll; }));
    }

    void requestPackets(int n)
    {
        std::vector<message::BaseMessage*> requests;
        for (int i = 0; i < n; ++i)
            requests.push_back(new message::NextPackageRequest());
        // The total is what is already recorded plus n: after 100 answers, a call with 493 waits
        // for 593.
        deliver(requests, controller.count() + static_cast<size_t>(n));
    }

    const message::NextPackageResponse& response(size_t i) const
    {
        // Checks the type before the cast, so a wrong answer at this position is reported as such.
        EXPECT_EQ(controller.at(i).type, message::code(message::MessageType::NextPackageResponse));
        return controller.as<message::NextPackageResponse>(i);
    }

    // The 493 responses from `first` on: the start, the 489 data messages and
    // the end, in image order and covering it, then two past its end.
    void expectWholeImageFrom(size_t first) const
    {
        size_t offset = 0;
        for (size_t i = 0; i < 493; ++i)
        {
            SCOPED_TRACE("packet request " + std::to_string(i + 1));
            const auto& r = response(first + i);
            EXPECT_EQ(r.index, static_cast<int>(i));
            EXPECT_EQ(r.count, 491);

            // Positions 0 and 490 are the 9-byte start and end, 1 to 489 are 599 bytes each, and
            // 491 and 492 are empty. Together that is 9 + 489 * 599 + 9 = 292929 bytes.
            const size_t length = i == 0 || i == 490 ? 9 : i < 490 ? 599 : 0;
            ASSERT_EQ(static_cast<size_t>(r.packet.size()), length);
            EXPECT_EQ(toBytes(r.packet), Bytes(image.begin() + static_cast<long>(offset),
                                               image.begin() + static_cast<long>(offset + length)));
            // The two requests past the end bring empty packets, which have no first or last byte
            // to check.
            if (length > 0)
            {
                EXPECT_EQ(r.packet.getFirst(), 0xF0);
                EXPECT_EQ(r.packet.getLast(), 0xF7);
            }
            offset += length;
        }
        // Without this, an image with further bytes after the last expected message would pass.
        EXPECT_EQ(offset, image.size());
    }

    const Bytes image = TestFirmware::release();
    const TestFirmware firmware { image };
    testing_support::Recording<controller::ControllerIF> controller;
    // Declared last, so it is built after the controller and firmware it is given and destroyed
    // before them.
    model::Model model { controller, firmware };
};

} // namespace

TEST_F(ModelTest, HandsOutTheImageMessageByMessageThenEmptyPackets)
{
    requestPackets(493);
    expectWholeImageFrom(0);
}

TEST_F(ModelTest, UpdateRequestRewindsToTheFirstPacketForAWholeNewRun)
{
    requestPackets(100);
    // Shows that the model really had moved on to packet 99, so that the later return to index 0
    // proves a rewind.
    ASSERT_EQ(response(99).index, 99);

    model.sendMessage(new message::UpdateRequest());  // answered by nothing; the queue keeps the order
    requestPackets(493);

    // 100 answers from before the rewind and 493 after it; the new run therefore starts at
    // position 100.
    ASSERT_EQ(controller.count(), 593u);
    expectWholeImageFrom(100);
}

TEST_F(ModelTest, ModelIdComesFromTheImageStartAlsoMidTransfer)
{
    deliver({ new message::ModelIdRequest() }, 1);
    requestPackets(50);
    // One model id answer and 50 packets come before this one, so it is the 52nd and stands at
    // position 51.
    deliver({ new message::ModelIdRequest() }, 52);

    EXPECT_TRUE(controller.at(0).equals(message::ModelIdResponse(0x21)));
    EXPECT_TRUE(controller.at(51).equals(message::ModelIdResponse(0x21)));

    // Every message of the release has the model id at its offset 5; this one
    // shows a model that reads it from its read position instead.
    const TestFirmware image({ 0xF0, 0x00, 0x20, 0x1F, 0x00, 0x21, 0x51, 0x01, 0xF7, 0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7 });
    // One packet moves the read position to 9. Five bytes on from there is byte 14, which is 0x05,
    // while byte 5 of the image is 0x21, so the two ways of reading give different ids.
    model::Model midTransfer(controller, image);
    // This model reports to the fixture's controller too; clearing it makes the two answers below
    // positions 0 and 1.
    controller.clear();
    midTransfer.sendMessage(new message::NextPackageRequest());
    midTransfer.sendMessage(new message::ModelIdRequest());
    ASSERT_TRUE(pumpUntil([&] { return controller.count() == 2; }));
    EXPECT_TRUE(controller.at(1).equals(message::ModelIdResponse(0x21)));
}

TEST_F(ModelTest, AnswersWithTheProductTextTheImageSvnAndTheHelpText)
{
    deliver({ new message::ProductInfoRequest(), new message::SVNNumberRequest(), new message::HelpRequest() }, 3);

    // The answers must come in the order of the requests; the casts below rely on these positions.
    ASSERT_EQ(controller.types(), (std::vector<int> { 5, 16, 1 }));
    EXPECT_EQ(controller.as<message::ProductInfoResponse>(0).text,
              "This software updater will update your Kelvo firmware to version 1.1.00 - R1550");
    EXPECT_TRUE(controller.at(1).equals(message::SVNUpdate(1550, 3)));

    const auto& help = controller.as<message::HelpResponse>(2).text;
    // One entry for each line of the text. Step 9 is two adjacent literals without a comma between
    // them, which the compiler joins into a single entry.
    const char* const lines[] = {
        "Firmware Update Procedure. ",
        "The procedure requires a PC or Mac with a standard USB Interface and a 9V/100mA DC power supply. ",
        "",
        "The pedal takes a new firmware only in its boot mode. To start it in boot mode: ",
        " 1. Unplug all cables from the pedal. ",
        " 2. Remove the battery. ",
        " 3. Connect the pedal to a PC or Mac with the USB cable. ",
        " 4. Press and hold the footswitch on the pedal. ",
        " 5. Insert a DC plug with 9V/100mA power supply. ",
        " 6. Check that the LED on the pedal turns on with green light. ",
        " 7. Release the footswitch. ",
        " 8. Within a few seconds the updater shows \"Device: Kelvo boot\": press \"update\". ",
        " 9. Wait for the progress bar to reach 100% and for the pedal to automatically restart: the updater shows "
        "\"Firmware upgrade successful\". ",
        "",
        "Trouble Shooting:",
        " - Please quit any MIDI related application on your PC or Mac.",
        " - \"Device: Kelvo\" without \"boot\", \"not in boot mode\", \"No pedal found\": steps 1 to 7.",
        " - \"in use by another program\": quit that program.",
        " - \"Several pedals answered\": connect only the pedal to update, and do steps 1 to 8.",
        " - \"MIDI is not available\": load the computer's sound drivers with MIDI.",
        " - \"already has this firmware\": nothing to do.",
        " - Any other reason: do steps 1 to 8 again.",
    };
    juce::StringArray expected;
    for (const auto* line : lines)
        expected.add(line);

    // The newline stands only between lines, so the text must not end with one.
    EXPECT_EQ(help, expected.joinIntoString("\n"));
}

// Each reason the window can give is named in the help, by words of its own
// text, with what to do about it: a reason whose text changes, or a new one,
// must change the help too.
TEST(HelpText, SaysWhatToDoForEachReasonTheWindowGives)
{
    using message::Outcome;
    // A reason with a null name has no line of its own and must be covered by the catch-all line,
    // which is then found by its advice instead.
    const struct
    {
        Outcome outcome;
        const char* named;  // words of the reason's text, as the help quotes them
        const char* todo;   // the help's advice that follows them
    } reasons[] = {
        { Outcome::NotInBootMode, "not in boot mode", "steps 1 to 7" },
        { Outcome::NoPedal, "No pedal found", "steps 1 to 7" },
        { Outcome::InUse, "in use by another program", "quit that program" },
        { Outcome::SeveralPedals, "Several pedals answered", "connect only the pedal to update" },
        { Outcome::NoMidi, "MIDI is not available", "sound drivers with MIDI" },
        { Outcome::UpToDate, "already has this firmware", "nothing to do" },
        { Outcome::Lost, nullptr, "Any other reason: do steps 1 to 8 again" },
        { Outcome::NotBack, nullptr, "Any other reason: do steps 1 to 8 again" },
        { Outcome::NoNumber, nullptr, "Any other reason: do steps 1 to 8 again" },
        { Outcome::OtherNumber, nullptr, "Any other reason: do steps 1 to 8 again" },
        { Outcome::Failed, nullptr, "Any other reason: do steps 1 to 8 again" },
        { Outcome::Closed, nullptr, "Any other reason: do steps 1 to 8 again" },
    };

    // An empty image is enough, since only the help text is read here.
    const TestFirmware image(Bytes {});
    testing_support::Recording<controller::ControllerIF> controller;
    const model::Model model(controller, image);
    juce::StringArray troubleShooting;
    // Keeps only what follows the heading, so the numbered steps above it can't satisfy a search.
    // If the heading is missing the result is empty and the first lookup fails.
    troubleShooting.addLines(model.getHelpText().fromFirstOccurrenceOf("Trouble Shooting:\n", false, false));
    for (const auto& r : reasons)
    {
        const auto text = controller::Controller::textOf(r.outcome);
        SCOPED_TRACE(text.toStdString());
        const auto line = std::find_if(troubleShooting.begin(), troubleShooting.end(), [&](const juce::String& l) {
            // The name is searched with its quotation marks, so the help must quote the words: "No
            // pedal found" matches the line that lists it beside "not in boot mode".
            return r.named != nullptr ? l.contains("\"" + juce::String(r.named) + "\"") : l.contains(r.todo);
        });
        // Must stop the test here, as the next line dereferences the iterator.
        ASSERT_NE(line, troubleShooting.end());
        EXPECT_TRUE(line->contains(r.todo));
        EXPECT_TRUE(r.named == nullptr || text.contains(r.named));
    }
    // Every reason there is, is in the table.
    for (auto code = message::code(Outcome::Failed); code <= message::code(Outcome::UpToDate); ++code)
        EXPECT_TRUE(std::any_of(std::begin(reasons), std::end(reasons),
                                [&](const auto& r) { return message::code(r.outcome) == code; }))
            << "reason " << code;
}

TEST_F(ModelTest, IgnoresMessagesItDoesNotHandle)
{
    model.sendMessage(new message::DeviceFound("Kelvo boot"));
    model.sendMessage(new message::CloseRequest());
    model.sendMessage(new message::NextPackageResponse(0, 491, {}));
    model.sendMessage(new testing_support::TrackedMessage(99));
    model.sendMessage(new testing_support::TrackedMessage(-1));
    // There is no answer to wait for, so the loop runs for a fixed time to give a wrong one the
    // chance to arrive.
    pumpFor(200);
    EXPECT_EQ(controller.count(), 0u);

    // Nor did they move it on.
    requestPackets(1);
    EXPECT_EQ(response(0).index, 0);
    EXPECT_EQ(response(0).packet.size(), 9);
}

// Images that break the rules the build enforces: the model still hands out
// every byte of the image once and never a byte behind its end.
TEST(ModelOverBrokenImage, NeverReadsPastTheImageEnd)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // How many of the bytes count as the image; the rest lie behind its end.
        size_t visible;
        std::vector<Bytes> packets;
    };

    // In the first case 6 of 7 bytes are visible: the second packet must end at 0x03, although the
    // F7 that would close it is the very next byte. The third shows that an F7 ends a packet even
    // with no F0 before it.
    const Case cases[] = {
        { "no F7 at the end, one behind it", { 0xF0, 0x01, 0xF7, 0xF0, 0x02, 0x03, 0xF7 }, 6,
          { { 0xF0, 0x01, 0xF7 }, { 0xF0, 0x02, 0x03 } } },
        { "no F7 at all", { 0xF0, 0x01, 0x02 }, 3, { { 0xF0, 0x01, 0x02 } } },
        { "nothing but F7", { 0xF7, 0xF7 }, 2, { { 0xF7 }, { 0xF7 } } },
        { "empty, an F7 behind it", { 0xF7 }, 0, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TestFirmware firmware(c.bytes, c.visible);
        testing_support::Recording<controller::ControllerIF> controller;
        model::Model model(controller, firmware);

        std::vector<Bytes> packets;
        // An empty packet marks the end of the image, so the loop stops at the first one; an image
        // of size 0 gives it at once and leaves the list empty.
        for (auto packet = model.getNextPacket(); ! packet.isEmpty(); packet = model.getNextPacket())
            packets.push_back(toBytes(packet));
        EXPECT_EQ(packets, c.packets);
    }
}
