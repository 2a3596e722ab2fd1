#pragma once

#include "ModelInterface.h"

#include <juce_core/juce_core.h>

#include <cstdint>

class FirmwareBaseClass;
namespace controller { class ControllerIF; }

namespace model
{

// Speaks for the firmware image: answers the controller's requests for the
// product text, the image's SVN number, the model id and the help text, and
// hands the image out one SysEx message per request, first to last. Its only
// state is its position in the image. Message thread only.
class Model final : public ModelInterface
{
public:
    // Owns neither; both outlive the model. Counts the image's packets once, here.
    Model(controller::ControllerIF& controller, const FirmwareBaseClass& firmware);

    void processMessage(message::BaseMessage& message) override;

    // The next message of the image, from its F0 to its F7 inclusive; empty
    // once the image is used up. Never reads past the image's end.
    juce::Array<juce::uint8> getNextPacket();
    juce::String getProductName() const;
    juce::String getVersion() const;
    juce::String getHelpText() const;
    // Back to the first packet; the packet count stays.
    void reset();

private:
    juce::String getProductText() const;
    juce::uint8 getModelId() const;

    std::int32_t nextIndex = 0;
    std::int32_t packetCount = 0;
    juce::uint32 bytesHandedOut = 0;
    const FirmwareBaseClass& firmware;
    const juce::uint8* readPosition;
};

} // namespace model
