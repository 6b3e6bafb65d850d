// A plug-in module loaded by the platform's loader (dlopen with RTLD_NOW | RTLD_LOCAL on Linux,
// LoadLibraryExW on Windows), unloaded when the object goes.
#pragma once

#include <string>

namespace tavix::host {

class SharedLibrary {
public:
    // Throws HostError(kExitModule) with the loader's message when the file cannot be loaded.
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    void* handle() const { return mHandle; }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    void* mHandle = nullptr;
};

} // namespace tavix::host
