#pragma once

#include "Listener.h"

namespace message
{

// A component that sends all its messages to the controller, which it does not own.
class Peer : public Listener
{
public:
    explicit Peer(Listener& controllerToSendTo) : controller(controllerToSendTo) {}

protected:
    void sendToController(BaseMessage* message) { controller.sendMessage(message); }

    Listener& controller;
};

} // namespace message
