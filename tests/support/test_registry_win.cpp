#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>

#include "support/test_registry.h"
#include "support/test_registry_platform.h"

namespace tavix::test {

std::atomic<std::int64_t>* sharedTestClock() {
    static std::atomic<std::int64_t> sClock{0};
    return &sClock;
}

void removeTestSegment(const std::string& /*name*/) {}

// Another process that stays for the whole test: the first one the system lists (the system's own
// processes come first and stay until the session ends).
std::uint32_t otherLivePid() {
    const DWORD self = ::GetCurrentProcessId();
    std::uint32_t found = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && found == 0; more = ::Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != 0 && entry.th32ProcessID != self) found = entry.th32ProcessID;
    ::CloseHandle(snapshot);
    return found;
}

// The segments of all users of a Windows session share one namespace, which only the creator may
// open: there is no second name.
std::string TestRegistry::userName() const {
    return mName;
}

} // namespace tavix::test
