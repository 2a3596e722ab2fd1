#include "Model.h"

#include "controller/ControllerIF.h"
#include "firmware/FirmwareBaseClass.h"
#include "message/Messages.h"
#include "protocol/Protocol.h"

namespace model
{

namespace
{
// For the window it is shown beside: what boot mode is and how to start the
// pedal in it, what the window then shows, and what to do about each reason
// the window can give. All of it fits the help window without scrolling.
const char* const helpText =
    "Firmware Update Procedure. \n"
    "The procedure requires a PC or Mac with a standard USB Interface and a 9V/100mA DC power supply. \n"
    "\n"
    "The pedal takes a new firmware only in its boot mode. To start it in boot mode: \n"
    " 1. Unplug all cables from the pedal. \n"
    " 2. Remove the battery. \n"
    " 3. Connect the pedal to a PC or Mac with the USB cable. \n"
    " 4. Press and hold the footswitch on the pedal. \n"
    " 5. Insert a DC plug with 9V/100mA power supply. \n"
    " 6. Check that the LED on the pedal turns on with green light. \n"
    " 7. Release the footswitch. \n"
    " 8. Within a few seconds the updater shows \"Device: Kelvo boot\": press \"update\". \n"
    " 9. Wait for the progress bar to reach 100% and for the pedal to automatically restart: "
    "the updater shows \"Firmware upgrade successful\". \n"
    "\n"
    "Trouble Shooting:\n"
    " - Please quit any MIDI related application on your PC or Mac.\n"
    " - \"Device: Kelvo\" without \"boot\", \"not in boot mode\", \"No pedal found\": steps 1 to 7.\n"
    " - \"in use by another program\": quit that program.\n"
    " - \"Several pedals answered\": connect only the pedal to update, and do steps 1 to 8.\n"
    " - \"MIDI is not available\": load the computer's sound drivers with MIDI.\n"
    " - \"already has this firmware\": nothing to do.\n"
    " - Any other reason: do steps 1 to 8 again.";
} // namespace

Model::Model(controller::ControllerIF& controllerToSendTo, const FirmwareBaseClass& image)
    : ModelInterface(controllerToSendTo), firmware(image), readPosition(image.getData())
{
    while (! getNextPacket().isEmpty())
        ++packetCount;
    reset();
}

void Model::processMessage(message::BaseMessage& message)
{
    using message::MessageType;

    switch (static_cast<MessageType>(message.type))
    {
        case MessageType::HelpRequest:
            sendToController(new message::HelpResponse(getHelpText()));
            break;

        case MessageType::UpdateRequest:
            reset();
            break;

        case MessageType::ProductInfoRequest:
            sendToController(new message::ProductInfoResponse(getProductText()));
            break;

        case MessageType::NextPackageRequest:
            // The index goes on growing past the end: an index at or above the
            // count is how the collector learns that the image is used up.
            sendToController(new message::NextPackageResponse(nextIndex, packetCount, getNextPacket()));
            ++nextIndex;
            break;

        case MessageType::ModelIdRequest:
            sendToController(new message::ModelIdResponse(getModelId()));
            break;

        case MessageType::SVNNumberRequest:
            sendToController(new message::SVNUpdate(firmware.getSvnNumber(), message::SvnSource::Image));
            break;

        default:
            break;
    }
}

juce::Array<juce::uint8> Model::getNextPacket()
{
    const auto size = firmware.getSize();
    if (bytesHandedOut >= size)
        return {};

    // Up to and including the next F7. A checked image always ends in F7;
    // should one not, its tail is the last packet rather than a read past it.
    const auto* next = protocol::endOfMessage(readPosition, firmware.getData() + size);
    const auto length = static_cast<int>(next - readPosition);

    juce::Array<juce::uint8> packet(readPosition, length);
    bytesHandedOut += static_cast<juce::uint32>(length);
    readPosition = next;
    return packet;
}

juce::String Model::getProductName() const
{
    return firmware.getProductName();
}

juce::String Model::getVersion() const
{
    return firmware.getVersion();
}

juce::String Model::getHelpText() const
{
    return helpText;
}

void Model::reset()
{
    readPosition = firmware.getData();
    nextIndex = 0;
    bytesHandedOut = 0;
}

juce::String Model::getProductText() const
{
    return "This software updater will update your " + getProductName() + " firmware to version " + getVersion()
           + message::revisionText(firmware.getSvnNumber());
}

// Read from the image's start, not from the read position. An image too short
// to hold a header yields 0 rather than a read past its end.
juce::uint8 Model::getModelId() const
{
    return protocol::modelIdOf(firmware.getData(), static_cast<int>(firmware.getSize())).value_or(0);
}

} // namespace model
