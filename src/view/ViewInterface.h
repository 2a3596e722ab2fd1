#pragma once

#include "message/Peer.h"

namespace view
{

// The view as the controller sees it: a listener that sends only to the controller.
class ViewInterface : public message::Peer
{
public:
    using Peer::Peer;
};

} // namespace view
