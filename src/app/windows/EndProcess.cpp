#include "app/EndProcess.h"

#include <cstdlib>
#include <windows.h>

namespace app
{

void endProcessNow(int exitCode)
{
    // Not _Exit: its ExitProcess first takes the loader lock, and a thread
    // stuck holding it (a driver that hangs as it starts) would keep the
    // process for good. The code reads as ExitProcess would give it (-1 as all bits set).
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
    std::_Exit(exitCode);
}

} // namespace app
