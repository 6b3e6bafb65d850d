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

std::uint32_t userId() {
    // The relative id of the user's security identifier (its last part): unique among the accounts of
    // one machine or domain, which is what a per-user segment name needs.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    std::uint32_t id = 0;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        if (::IsValidSid(sid) && *::GetSidSubAuthorityCount(sid) > 0)
            id = static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u));
    }
    ::CloseHandle(token);
    return id;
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
