// What the offline host does differently on each platform: the command line as UTF-8, where the
// modules are installed, whether progress goes to a terminal, and how a VST3 module is found in its
// bundle, entered and left (host_platform_posix.cpp, host_platform_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace tavix::host {

class SharedLibrary;

// The program's arguments (argv[0] included) as UTF-8.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Where the modules are installed for this user: ~/.clap/Tavix.clap and ~/.vst3/Tavix.vst3 on Linux,
// the common CLAP and VST3 folders under %CommonProgramFiles% on Windows. Empty when unknown.
std::string defaultClapPath();
std::string defaultVst3Path();

// True when the standard error stream is a terminal (the progress display goes there).
bool stderrIsTerminal();

// Lets the main thread do what the modules asked of it meanwhile, as a host's main thread does: on
// Windows it dispatches the thread's messages (the modules' timers); on Linux the modules are driven
// through the host's own calls.
void dispatchMainThreadMessages();

// The folder of a VST3 bundle that holds the binary for this platform ("x86_64-linux", "x86_64-win")
// and the binary's file name extension (".so", ".vst3").
extern const char* const kVst3ArchFolder;
extern const char* const kVst3BinaryExtension;
// The names of the platform's module entry and exit functions (ModuleEntry/ModuleExit on Linux,
// InitDll/ExitDll on Windows), for messages.
extern const char* const kVst3EntryName;
extern const char* const kVst3ExitName;

// Calls the module's entry: false when it is missing or fails.
bool enterVst3Module(const SharedLibrary& library);
// Calls the module's exit: false when it is missing or answers false (an exit without an entry).
bool exitVst3Module(const SharedLibrary& library);

} // namespace tavix::host
