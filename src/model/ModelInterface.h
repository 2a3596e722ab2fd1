#pragma once

#include "message/Peer.h"

namespace model
{

// The model as the controller sees it: a listener that sends only to the controller.
class ModelInterface : public message::Peer
{
public:
    using Peer::Peer;
};

} // namespace model
