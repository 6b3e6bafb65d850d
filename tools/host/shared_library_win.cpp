/*
 * Loads a plug-in module on Windows. The constructor converts the UTF-8 path to UTF-16, checks it
 * exists and is not a folder, then loads it with LoadLibraryExW, throwing HostError(kExitModule)
 * with the system message; the destructor frees it and symbol uses GetProcAddress.
 */
#include "host/shared_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "host/host_error.h"
#include "platform/os/utf16.h"

namespace tavix::host {

namespace {

std::string lastErrorText() {
    // Reads the calling thread's last error code, which describes the failing LoadLibraryExW call.
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate text, which is why it is released
    // with LocalFree.
    std::string message = n > 0 ? platform::utf16ToUtf8(text, n) : std::string();
    if (text) ::LocalFree(text);
    // System messages end in a line break; trailing CR, LF and spaces are trimmed, and an empty
    // message becomes "error " plus the decimal code.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace

SharedLibrary::SharedLibrary(const std::string& path) : mPath(path) {
    std::wstring wide;
    // The wide path serves both the attribute check and the load.
    if (!platform::utf8ToUtf16(path, wide))
        throw HostError(kExitModule, "plug-in module path is not UTF-8: " + path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw HostError(kExitModule, "plug-in module not found: " + path);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw HostError(kExitModule, "plug-in module is not a file: " + path);
    // Dependencies are looked for beside the module first, as a host loads plug-ins.
    HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) throw HostError(kExitModule, "cannot load plug-in module " + path + ": " + lastErrorText());
    mHandle = module;
}

SharedLibrary::~SharedLibrary() {
    if (mHandle) ::FreeLibrary(static_cast<HMODULE>(mHandle));
}

void* SharedLibrary::symbol(const char* name) const {
    return mHandle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(mHandle), name)) : nullptr;
}

} // namespace tavix::host
