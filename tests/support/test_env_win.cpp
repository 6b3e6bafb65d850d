/*
 * Gives tests Windows ways to set, clear and read environment variables through the wide-character
 * C runtime, converting names and values between UTF-8 and UTF-16. It also makes a fresh temporary
 * folder and points the app data folder at a test path.
 */
#include "support/test_env.h"

#include <atomic>
#include <stdexcept>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os/app_data.h"
#include "platform/os/utf16.h"

namespace tavix::test {

// Nothing is set when either the name or the value fails to convert to UTF-16.
void setEnv(const char* name, const std::string& value) {
    std::wstring wideName, wideValue;
    if (platform::utf8ToUtf16(name, wideName) && platform::utf8ToUtf16(value, wideValue))
        ::_wputenv_s(wideName.c_str(), wideValue.c_str());
}

void unsetEnv(const char* name) {
    std::wstring wideName;
    // An empty value given to _wputenv_s removes the variable instead of setting it to empty.
    if (platform::utf8ToUtf16(name, wideName)) ::_wputenv_s(wideName.c_str(), L"");
}

std::optional<std::string> getEnv(const char* name) {
    std::wstring wideName;
    if (!platform::utf8ToUtf16(name, wideName)) return std::nullopt;
    // Reads the C runtime's environment, the same one setEnv and unsetEnv write.
    const wchar_t* value = ::_wgetenv(wideName.c_str());
    if (value == nullptr) return std::nullopt;
    return platform::utf16ToUtf8(value, ::wcslen(value));
}

std::string makeTempFolder(const std::string& prefix) {
    static std::atomic<unsigned> sCounter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name joins the prefix, process id, a counter shared by all threads and the tick
        // count, e.g. "t-" with pid 4120 and counter 3 gives "t-4120_3_<ticks>". create_directory
        // returns false for an existing folder, so a clash moves on to the next counter value,
        // until 100 attempts have failed.
        const std::filesystem::path folder =
            base / u8path(prefix + std::to_string(::GetCurrentProcessId()) + "_" +
                          std::to_string(sCounter++) + "_" + std::to_string(::GetTickCount64()));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return u8string(folder);
    }
    throw std::runtime_error("no temporary folder could be made");
}

void redirectAppData(const std::string& folder) {
    platform::setAppDataFolderForTesting(folder);
}

} // namespace tavix::test
