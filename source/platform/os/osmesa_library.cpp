#include "platform/os/osmesa_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

namespace platform {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

OsMesaLibrary::Proc exportedProc(void* handle, const char* name) {
    return reinterpret_cast<OsMesaLibrary::Proc>(::dlsym(handle, name));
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
    const std::string candidates[] = {moduleFolder + "/../Resources", moduleFolder + "/osmesa-support",
                                      moduleFolder};
    for (const std::string& folder : candidates)
        if (isFile(folder + "/" + kOsMesaLibraryName)) return folder;
    return {};
}

OsMesaLoad loadOsMesa(const std::string& moduleFolder, const OsMesaLibrary** library) {
    if (library != nullptr) *library = nullptr;
    std::lock_guard<std::mutex> lock(sLoadMutex);
    if (!sLoaded) {
        const std::string folder = moduleFolder.empty() ? std::string() : findOsMesaFolder(moduleFolder);
        void* handle = nullptr;
        if (!folder.empty()) {
            // The companions stay loaded too (their handles are not kept); failures are ignored.
            for (const char* companion : kOsMesaCompanions)
                ::dlopen((folder + "/" + companion).c_str(), RTLD_NOW | RTLD_LOCAL);
            handle = ::dlopen((folder + "/" + kOsMesaLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) return OsMesaLoad::Unusable;
        } else {
            handle = ::dlopen(kOsMesaLibraryName, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) return OsMesaLoad::NotFound;
        }
        OsMesaLibrary candidate;
        candidate.handle = handle;
        // An unusable library stays loaded as well: dlclose could run code of a library that just
        // proved broken, and a later attempt finds the same handle again.
        if (!candidate.bindEntryPoints(&exportedProc)) return OsMesaLoad::Unusable;
        sLibrary = candidate;
        sLoaded = true;
    }
    if (library != nullptr) *library = &sLibrary;
    return OsMesaLoad::Loaded;
}

} // namespace platform
