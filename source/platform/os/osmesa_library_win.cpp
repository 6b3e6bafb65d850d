#include "platform/os/osmesa_library.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>

#include "platform/os/utf16.h"

namespace platform {

namespace {

// Loads a library by its full path; the libraries it needs are looked for in its own folder first.
HMODULE loadFrom(const std::string& utf8Path) {
    std::wstring path;
    if (!utf8ToUtf16(utf8Path, path)) return nullptr;
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

OsMesaLibrary::Proc exportedProc(void* handle, const char* name) {
    return reinterpret_cast<OsMesaLibrary::Proc>(
        reinterpret_cast<void (*)()>(::GetProcAddress(static_cast<HMODULE>(handle), name)));
}

std::mutex sLoadMutex;
// Set once, never cleared: the library is never unloaded.
OsMesaLibrary sLibrary;
bool sLoaded = false;

} // namespace

OsMesaLibrary::Proc OsMesaLibrary::lookup(const char* name) const {
    if (handle == nullptr || name == nullptr) return nullptr;
    if (Proc own = exportedProc(handle, name)) return own;
    return getProcAddress != nullptr ? getProcAddress(name) : nullptr;
}

std::string findOsMesaFolder(const std::string& moduleFolder) {
    const std::string candidates[] = {moduleFolder + "\\..\\Resources", moduleFolder + "\\osmesa-support",
                                      moduleFolder};
    for (const std::string& folder : candidates)
        if (isExistingFile(folder + "\\" + kOsMesaLibraryName)) return folder;
    return {};
}

OsMesaLoad loadOsMesa(const std::string& moduleFolder, const OsMesaLibrary** library) {
    if (library != nullptr) *library = nullptr;
    std::lock_guard<std::mutex> lock(sLoadMutex);
    if (!sLoaded) {
        // Only the folders beside the module: Windows has no system copy to fall back on.
        const std::string folder = moduleFolder.empty() ? std::string() : findOsMesaFolder(moduleFolder);
        if (folder.empty()) return OsMesaLoad::NotFound;
        // The companions stay loaded too (their handles are not kept); failures are ignored.
        for (const char* companion : kOsMesaCompanions)
            loadFrom(folder + "\\" + companion);
        const HMODULE handle = loadFrom(folder + "\\" + kOsMesaLibraryName);
        if (handle == nullptr) return OsMesaLoad::Unusable;
        OsMesaLibrary candidate;
        candidate.handle = handle;
        // An unusable library stays loaded as well: freeing it could run code of a library that just
        // proved broken, and a later attempt finds the same module again.
        if (!candidate.bindEntryPoints(&exportedProc)) return OsMesaLoad::Unusable;
        sLibrary = candidate;
        sLoaded = true;
    }
    if (library != nullptr) *library = &sLibrary;
    return OsMesaLoad::Loaded;
}

} // namespace platform
