/*
 * Chooses the Windows sans font: Segoe UI in the system's Windows folder when isExistingFile
 * accepts it, else Arial in that folder, unchecked.
 */
#include "platform/os/fonts.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os/utf16.h"

namespace platform {

std::string windowsFontFile(const std::string& windowsFolder) {
    const std::string segoe = windowsFolder + "\\Fonts\\segoeui.ttf";
    if (isExistingFile(segoe)) return segoe;
    return windowsFolder + "\\Fonts\\arial.ttf";
}

std::string sansFontFile() {
    std::string folder = "C:\\Windows";
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    // 0 means the call failed; a value of MAX_PATH or more is the size that was needed, so the
    // buffer holds nothing usable and "C:\Windows" stays.
    if (length > 0 && length < MAX_PATH) {
        const std::string named = utf16ToUtf8(buffer, length);
        if (!named.empty()) folder = named;
    }
    return windowsFontFile(folder);
}

} // namespace platform
