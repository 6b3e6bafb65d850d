#include "platform/os/os_services.h"

#include <ctime>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::GetCurrentProcessId());
}

std::int64_t wallClockSeconds() {
    return static_cast<std::int64_t>(::_time64(nullptr));
}

void sleepMs(int ms) {
    if (ms <= 0) return;
    ::Sleep(static_cast<DWORD>(ms));
}

bool processExists(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        // A process of another user (or a protected one) exists but may not be opened; an id that
        // names no process is refused as an invalid parameter.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    bool alive = ::GetExitCodeProcess(process, &code) != 0 && code == STILL_ACTIVE;
    // A process that ended with the code STILL_ACTIVE stands signalled.
    if (alive) alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return alive;
}

} // namespace platform
