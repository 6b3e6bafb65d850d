/*
 * Windows side of the host's platform layer: arguments come from the wide command line converted
 * to UTF-8, default module paths sit under %CommonProgramFiles%, pending thread messages are
 * dispatched for the modules' timers, and a VST3 module is entered and left through
 * InitDll/ExitDll.
 */
#include "host/host_platform.h"

#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shellapi.h>

#include "host/shared_library.h"
#include "platform/os/utf16.h"
#include "platform/vst3/vst3_base.h"

namespace tavix::host {

namespace {

std::string commonFilesPath(const char* rest) {
    // One spare element keeps room for the terminator when the value fills MAX_PATH characters.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"CommonProgramFiles", buffer, MAX_PATH);
    // Zero means the variable is missing; a result above the buffer size is the length the value
    // would need, so a too-long value gives an empty path instead of a truncated one.
    if (n == 0 || n > MAX_PATH) return {};
    return platform::utf16ToUtf8(buffer, n) + rest;
}

} // namespace

void dispatchMainThreadMessages() {
    MSG message;
    // Drains every message queued for this thread without waiting, so the call returns once the
    // queue is empty.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

const char* const kVst3ArchFolder = "x86_64-win";
const char* const kVst3BinaryExtension = ".vst3";
const char* const kVst3EntryName = vst3::kInitDllName;
const char* const kVst3ExitName = vst3::kExitDllName;

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    // The narrow arguments are in the system's code page; the wide command line has every character.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // When the wide command line cannot be split, the narrow arguments are used as they are.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(platform::utf16ToUtf8(wide[i], ::wcslen(wide[i])));
    ::LocalFree(wide);
    return args;
}

std::string defaultClapPath() {
    return commonFilesPath("\\CLAP\\Tavix.clap");
}

std::string defaultVst3Path() {
    return commonFilesPath("\\VST3\\Tavix.vst3");
}

bool stderrIsTerminal() {
    return ::_isatty(2) != 0;
}

bool enterVst3Module(const SharedLibrary& library) {
    const auto entry = reinterpret_cast<vst3::InitDllFunc>(library.symbol(vst3::kInitDllName));
    // Unlike the POSIX entry, InitDll takes no arguments.
    return entry && entry();
}

bool exitVst3Module(const SharedLibrary& library) {
    const auto exitFunc = reinterpret_cast<vst3::ExitDllFunc>(library.symbol(vst3::kExitDllName));
    return exitFunc && exitFunc();
}

} // namespace tavix::host
