/*
 * Loads a plug-in module with dlopen on POSIX systems. The constructor checks that the path names
 * a regular file, loads it with every symbol bound at once and throws HostError(kExitModule) with
 * the loader's message on failure; the destructor closes the handle and symbol looks exports up
 * with dlsym.
 */
#include "host/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "host/host_error.h"

namespace tavix::host {

SharedLibrary::SharedLibrary(const std::string& path) : mPath(path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw HostError(kExitModule, "plug-in module not found: " + path);
    if (!S_ISREG(info.st_mode)) throw HostError(kExitModule, "plug-in module is not a file: " + path);
    ::dlerror();
    mHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mHandle) {
        const char* why = ::dlerror();
        throw HostError(kExitModule,
                        "cannot load plug-in module " + path + ": " + (why ? why : "unknown error"));
    }
}

SharedLibrary::~SharedLibrary() {
    if (mHandle) ::dlclose(mHandle);
}

void* SharedLibrary::symbol(const char* name) const {
    return mHandle ? ::dlsym(mHandle, name) : nullptr;
}

} // namespace tavix::host
