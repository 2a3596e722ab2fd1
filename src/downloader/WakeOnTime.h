#pragma once

namespace downloader
{

// Asks that the calling thread's timed waits end as near their deadlines as
// the system allows: each pause's lateness is added to every data message's
// time. Each platform's room defines it.
void wakeOnTime();

} // namespace downloader
