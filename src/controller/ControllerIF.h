#pragma once

#include "message/Listener.h"

namespace controller
{

// The controller as the other components see it: a listener to send to.
class ControllerIF : public message::Listener
{
};

} // namespace controller
