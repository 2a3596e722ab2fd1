// Writes the made-up release image that the project carries while the pedal's
// real firmware is not at hand: a firmware start, 489 data messages of 512
// pseudo-random firmware bytes each, and a firmware end, all for model id 21.
// The generator and its seed are fixed, so the file comes out the same, byte
// for byte, on every machine.
//
//     flashmere-make-image resources/kelvo-1.1.00-r1550.syx

#include "protocol/Protocol.h"

#include <cstdint>
#include <fstream>
#include <iostream>

namespace
{

constexpr int packetCount = 489;
constexpr std::uint64_t seed = 0x4B656C766F313130; // "Kelvo110"

// SplitMix64, written out here so that the bytes never depend on a library's generator.
class SplitMix64
{
public:
    explicit SplitMix64(std::uint64_t initialState) : state(initialState) {}

    juce::uint8 nextByte()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return static_cast<juce::uint8>((z ^ (z >> 31)) >> 56);
    }

private:
    std::uint64_t state;
};

juce::Array<juce::uint8> dataMessage(int index, SplitMix64& random)
{
    juce::uint8 firmware[protocol::firmwareBytesPerPacket];
    for (auto& byte : firmware)
        byte = random.nextByte();

    const auto packet = protocol::packet({ index, packetCount }, firmware, protocol::firmwareBytesPerPacket);
    auto packed = protocol::packing::pack(packet.getRawDataPointer(), packet.size());

    // The release packer leaves the bits of the last top-bits byte that belong
    // to no byte set; the made-up image keeps that, so the updater meets it too.
    const int lastGroup = packet.size() % protocol::packing::groupSize;
    if (lastGroup != 0)
    {
        const auto spareBits = static_cast<juce::uint8>((1 << (protocol::packing::groupSize - lastGroup)) - 1);
        packed.getReference(packed.size() - lastGroup - 1) |= spareBits;
    }

    return protocol::message(protocol::kelvoModelId, protocol::Kind::firmwareData, packed);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: flashmere-make-image <output.syx>\n";
        return 2;
    }

    auto bytes = protocol::message(protocol::kelvoModelId, protocol::Kind::firmwareStart);
    SplitMix64 random(seed);
    for (int index = 0; index < packetCount; ++index)
        bytes.addArray(dataMessage(index, random));
    bytes.addArray(protocol::message(protocol::kelvoModelId, protocol::Kind::firmwareEnd));

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.getRawDataPointer()), bytes.size());
    if (! out.flush())
    {
        std::cerr << argv[1] << ": cannot be written\n";
        return 1;
    }
    return 0;
}
