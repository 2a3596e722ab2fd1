#pragma once

#include "message/Peer.h"

namespace downloader
{

// The downloader as the controller sees it: a listener that sends only to the controller.
class DownloaderInterface : public message::Peer
{
public:
    using Peer::Peer;
};

} // namespace downloader
