#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A firmware image ready to send (a run of complete SysEx messages) and the
// facts of its release. It neither owns nor copies the image bytes.
class FirmwareBaseClass
{
public:
    FirmwareBaseClass(juce::String productName, juce::String version, std::int32_t svnNumber);

    virtual const juce::uint8* getData() const;
    // The low 32 bits of the image's length.
    virtual juce::uint32 getSize() const;
    virtual juce::String getProductName() const;
    virtual juce::String getVersion() const;
    virtual std::int32_t getSvnNumber() const;

protected:
    // Not virtual: an image is deleted as the class it was made as, never
    // through this base, and the protected destructor keeps it that way.
    ~FirmwareBaseClass() = default;

    // Set by the class that has the image; null and 0 until then.
    const juce::uint8* data = nullptr;
    std::int64_t size = 0;

private:
    juce::String productName;
    juce::String version;
    std::int32_t svnNumber;
};
