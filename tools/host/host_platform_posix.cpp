/*
 * POSIX side of the host's platform layer: arguments are taken as they come, default module paths
 * hang off $HOME, there are no main-thread messages to pump, and a VST3 module is entered and left
 * through its exported ModuleEntry/ModuleExit.
 */
#include "host/host_platform.h"

#include <unistd.h>

#include <cstdlib>

#include "host/shared_library.h"
#include "platform/vst3/vst3_base.h"

namespace tavix::host {

namespace {

// Empty when HOME is unset or empty, so the result is never a path under the filesystem root.
std::string homePath(const char* rest) {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + rest : std::string();
}

} // namespace

const char* const kVst3ArchFolder = "x86_64-linux";
const char* const kVst3BinaryExtension = ".so";
const char* const kVst3EntryName = vst3::kModuleEntryName;
const char* const kVst3ExitName = vst3::kModuleExitName;

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::string defaultClapPath() {
    return homePath("/.clap/Tavix.clap");
}

std::string defaultVst3Path() {
    return homePath("/.vst3/Tavix.vst3");
}

void dispatchMainThreadMessages() {}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

// Entry receives the library's handle; a missing symbol and an entry that answers false both yield
// false.
bool enterVst3Module(const SharedLibrary& library) {
    const auto entry = reinterpret_cast<vst3::ModuleEntryFunc>(library.symbol(vst3::kModuleEntryName));
    return entry && entry(library.handle());
}

bool exitVst3Module(const SharedLibrary& library) {
    const auto exitFunc = reinterpret_cast<vst3::ModuleExitFunc>(library.symbol(vst3::kModuleExitName));
    return exitFunc && exitFunc();
}

} // namespace tavix::host
