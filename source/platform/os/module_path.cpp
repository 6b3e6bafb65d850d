#include "platform/os/module_path.h"

#include <dlfcn.h>

namespace platform {

namespace {

// An object of this module: its address tells the loader which module to name.
const char kAnchor = 0;

} // namespace

std::string moduleFolder() {
    Dl_info info{};
    if (::dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    std::string path = info.dli_fname;
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return path;
    if (slash == 0) return "/";
    path.resize(slash);
    return path;
}

bool keepModuleLoaded() {
    Dl_info info{};
    if (::dladdr(&kAnchor, &info) == 0 || info.dli_fname == nullptr) return false;
    // Already loaded: this only takes a reference that no dlclose gives back.
    return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace platform
