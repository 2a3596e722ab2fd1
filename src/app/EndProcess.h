#pragma once

namespace app
{

// Ends the process at once with that exit code: no destructor, no atexit
// handler and no library's own clean-up runs, as any of them could wait for a
// thread that is stuck. Each platform's room defines it.
[[noreturn]] void endProcessNow(int exitCode);

} // namespace app
