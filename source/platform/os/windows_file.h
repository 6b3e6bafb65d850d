// Small helpers of the Windows services' file work (app_data_win.cpp, file_claim_win.cpp). Windows
// only.
#pragma once

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform::win {

// Owns a file handle; closes it at the end.
class Handle {
public:
    explicit Handle(HANDLE h) : mHandle(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(mHandle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return mHandle != INVALID_HANDLE_VALUE && mHandle != nullptr; }
    HANDLE get() const { return mHandle; }
    // Closes now; false when closing failed.
    bool close() {
        const bool ok = !valid() || ::CloseHandle(mHandle) != 0;
        mHandle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE mHandle;
};

// Another process's (or thread's) handle on a file that is being replaced makes its open, and the
// replacing rename, fail for the moment: such a failure is tried again, for at most `attempts` x 5 ms.
inline bool isPassingConflict(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

template <class Attempt>
inline bool retryPassingConflicts(int attempts, Attempt attempt) {
    for (int i = 0;; ++i) {
        if (attempt()) return true;
        if (i + 1 >= attempts || !isPassingConflict(::GetLastError())) return false;
        ::Sleep(5);
    }
}

} // namespace platform::win
