#pragma once

#include "NextPackageResponse.h"
#include "SVNUpdate.h"
#include "Signal.h"
#include "StringMessage.h"
#include "ValueMessage.h"

#include <juce_core/juce_core.h>

#include <cstdint>

// Every kind of message that the components exchange, by name.
namespace message
{

using HelpRequest = Signal<MessageType::HelpRequest>;
using HelpResponse = StringMessage<MessageType::HelpResponse>;
using CloseRequest = Signal<MessageType::CloseRequest>;
using UpdateRequest = Signal<MessageType::UpdateRequest>;
using ProductInfoRequest = Signal<MessageType::ProductInfoRequest>;
using ProductInfoResponse = StringMessage<MessageType::ProductInfoResponse>;
using UpdateButtonEnable = Signal<MessageType::UpdateButtonEnable>;
using UpdateButtonDisable = Signal<MessageType::UpdateButtonDisable>;
using TextMessage = StringMessage<MessageType::TextMessage>;
using NextPackageRequest = Signal<MessageType::NextPackageRequest>;
// NextPackageResponse: its own class.
using ProgressUpdate = ValueMessage<MessageType::ProgressUpdate, double>;
using ModelIdRequest = Signal<MessageType::ModelIdRequest>;
using ModelIdResponse = ValueMessage<MessageType::ModelIdResponse, juce::uint8>;
// SVNUpdate: its own class.
using SVNNumberRequest = Signal<MessageType::SVNNumberRequest>;
using DeviceNotFound = Signal<MessageType::DeviceNotFound>;
using DeviceFound = StringMessage<MessageType::DeviceFound>;
using UpdateStatus = ValueMessage<MessageType::UpdateStatus, std::int32_t>;
// The pedal's port is listed, under this name, but another program holds it.
using DeviceInUse = StringMessage<MessageType::DeviceInUse>;
// The search found no MIDI system on this computer to search.
using MidiUnavailable = Signal<MessageType::MidiUnavailable>;
// The pedal named has been sent the whole image and restarts: its ports are gone until it is back.
using DeviceRestarting = StringMessage<MessageType::DeviceRestarting>;
// More than one pair answered a whole search; none is open.
using SeveralDevicesFound = Signal<MessageType::SeveralDevicesFound>;
// To the view: true asks the person whether to stop the update and close;
// false withdraws the question, for the update has ended.
using CloseConfirmRequest = ValueMessage<MessageType::CloseConfirmRequest, bool>;
// A close that asks nothing more: the person confirmed it, or the system asked for it.
using ConfirmedCloseRequest = Signal<MessageType::ConfirmedCloseRequest>;

} // namespace message
