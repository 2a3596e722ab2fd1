#pragma once

#include <cstdint>

namespace message
{

// Fixed codes, so that a code read in a log or a test always names the same
// kind; 8, 9 and 18 belong to no kind, and a handler passes them over.
// Enumerators carry the names of the kinds (Messages.h).
enum class MessageType : std::int32_t
{
    HelpRequest = 0,
    HelpResponse = 1,
    CloseRequest = 2,
    UpdateRequest = 3,
    ProductInfoRequest = 4,
    ProductInfoResponse = 5,
    UpdateButtonEnable = 6,
    UpdateButtonDisable = 7,
    TextMessage = 10,
    NextPackageRequest = 11,
    NextPackageResponse = 12,
    ProgressUpdate = 13,
    ModelIdRequest = 14,
    ModelIdResponse = 15,
    SVNUpdate = 16,
    SVNNumberRequest = 17,
    DeviceNotFound = 19,
    DeviceFound = 20,
    UpdateStatus = 21,
    DeviceInUse = 22,
    MidiUnavailable = 23,
    DeviceRestarting = 24,
    SeveralDevicesFound = 25,
    CloseConfirmRequest = 26,
    ConfirmedCloseRequest = 27,
};

// The highest code of a kind; a handler passes over any above it.
constexpr MessageType lastMessageType = MessageType::ConfirmedCloseRequest;

constexpr std::int32_t code(MessageType kind) { return static_cast<std::int32_t>(kind); }

// Where an SVN number in a message::SVNUpdate comes from.
enum class SvnSource : std::int32_t
{
    Device = 2,
    Image = 3,
};

// What an update came to, as message::UpdateStatus carries it: 0 is success,
// any other value a failure and its reason.
enum class Outcome : std::int32_t
{
    Succeeded = 0,
    Failed = 1,         // for no reason more precise: the unattended bound passed
    NotInBootMode = 2,  // the pedal found is not in boot mode: nothing was sent
    Closed = 3,         // the program was closed before the outcome was known
    NoPedal = 4,        // no pedal answered the search: nothing was sent
    Lost = 5,           // a send to the pedal failed during the transfer
    NotBack = 6,        // the pedal did not answer after its restart
    NoNumber = 7,       // it answered, but with no number: no reply, too short, or erased
    OtherNumber = 8,    // it reported another number than the image's
    InUse = 9,          // the pedal's port is held by another program: nothing was sent
    SeveralPedals = 10, // more than one pedal answered after the restart: none was asked
    NoMidi = 11,        // this computer has no MIDI system: nothing could be searched
    UpToDate = 12,      // the pedal found, in normal mode, already runs the image's revision: nothing was sent
};

constexpr std::int32_t code(Outcome outcome) { return static_cast<std::int32_t>(outcome); }

} // namespace message
