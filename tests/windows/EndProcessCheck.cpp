// The unattended run's last resort ends the process while another thread holds
// the loader lock, as a driver stuck in its start-up would: an end through
// ExitProcess would wait for that thread for good. Exits with 0 only through
// that end, so a hang (the test's time-out) or another code fails.
#include "app/EndProcess.h"

#include <cstdio>
#include <windows.h>

namespace
{

HANDLE lockHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);

DWORD WINAPI holdTheLoaderLock(void*)
{
    using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
    const auto lock = reinterpret_cast<LockLoaderLock>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "LdrLockLoaderLock")));
    ULONG state = 0;
    ULONG_PTR cookie = 0;
    if (lock == nullptr || lock(0, &state, &cookie) != 0)
    {
        std::fprintf(stderr, "the loader lock could not be taken\n");
        TerminateProcess(GetCurrentProcess(), 2);
    }
    SetEvent(lockHeld);
    Sleep(INFINITE);
    return 0;
}

} // namespace

int main()
{
    CloseHandle(CreateThread(nullptr, 0, holdTheLoaderLock, nullptr, 0, nullptr));
    WaitForSingleObject(lockHeld, INFINITE);
    app::endProcessNow(0);
}
