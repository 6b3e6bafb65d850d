#include "platform/os/module_path.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os/utf16.h"

namespace platform {

namespace {

// An object of this module: its address tells the loader which module to name.
const char kAnchor = 0;

HMODULE thisModule(DWORD extraFlags) {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | extraFlags;
    if (!::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kAnchor), &module)) return nullptr;
    return module;
}

} // namespace

std::string moduleFolder() {
    const HMODULE module = thisModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    if (module == nullptr) return {};
    // Long paths: grow the buffer until the whole name fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return utf16ToUtf8(path);
    // The root of a drive keeps its separator (C:\).
    path.resize(separator == 2 && path[1] == L':' ? separator + 1 : separator);
    return utf16ToUtf8(path);
}

bool keepModuleLoaded() {
    // Pinned: the module stays loaded until the process ends, whatever FreeLibrary calls follow.
    return thisModule(GET_MODULE_HANDLE_EX_FLAG_PIN) != nullptr;
}

} // namespace platform
