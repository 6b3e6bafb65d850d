/*
 * Implements the same folder and file operations with the wide-character Win32 API. Paths arrive
 * and leave as UTF-8 and are converted to UTF-16 at each call; a path that does not convert makes
 * the call fail. The folder lookup asks the test override before the shell's roaming
 * application-data folder.
 */
#include "platform/os/app_data.h"
#include "platform/os/app_data_shared.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>

#include "platform/os/file_claim.h"
#include "platform/os/utf16.h"
#include "platform/os/windows_file.h"

namespace platform {

namespace {

wchar_t asciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Compared per UTF-16 unit, with only ASCII letters folded.
bool endsWithExtension(const std::wstring& name, const std::wstring& extension) {
    if (name.size() < extension.size() + 1) return false;
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != L'.') return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (asciiLower(name[dot + 1 + i]) != asciiLower(extension[i])) return false;
    return true;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

void setAppDataFolderForTesting(const std::string& folder) {
    detail::setAppDataOverrideFolder(folder);
}

std::string appDataFolder() {
    if (std::string folder = detail::appDataOverrideFolder(); !folder.empty()) return folder;
    // The extra element and the explicit terminator keep the string ended even if the call fills
    // the whole buffer.
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
    buffer[MAX_PATH] = L'\0';
    std::wstring folder(buffer);
    // Stopping at three characters keeps a drive root such as "C:\" whole.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return utf16ToUtf8(folder);
}

std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    std::wstring pattern, wideExtension;
    if (folder.empty() || !utf8ToUtf16(folder, pattern) || !utf8ToUtf16(extension, wideExtension))
        return names;
    pattern += L"\\*";
    WIN32_FIND_DATAW entry{};
    HANDLE find =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (endsWithExtension(name, wideExtension)) {
            std::string utf8 = utf16ToUtf8(name);
            // A name whose conversion gives an empty string is left out.
            if (!utf8.empty()) names.push_back(std::move(utf8));
        }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    std::wstring wide;
    if (!utf8ToUtf16(path, wide)) return false;
    // A reparse point is opened itself, not followed; only a plain file on disk is read. A file that is
    // being replaced at this moment cannot be opened for the moment.
    HANDLE opened = INVALID_HANDLE_VALUE;
    // The sharing flags let others keep reading, writing or deleting the file while it is open
    // here.
    win::retryPassingConflicts(20, [&] {
        opened =
            ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return opened != INVALID_HANDLE_VALUE;
    });
    win::Handle file(opened);
    // Only a disk file passes: pipes and character devices are refused by type, directories,
    // reparse points and devices by attribute.
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return false;
    if (info.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        return false;
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) return false;
    // The file may grow while it is read: never take more than one byte past the bound.
    std::string data(maxBytes + 1, '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        // ReadFile takes a 32-bit count, so reads go in chunks of at most 1 << 30 bytes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + got, chunk, &n, nullptr)) return false;
        if (n == 0) break;
        got += n;
    }
    // As on POSIX, a file that grew past maxBytes while being read fills the extra byte and is
    // refused.
    if (got > maxBytes) return false;
    data.resize(got);
    out = std::move(data);
    return true;
}

bool makeDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    // From the fourth character on, so that the root of a drive (C:\) is never attempted.
    for (std::size_t i = 3; i < folder.size(); ++i) {
        // Each prefix ending before the first of a run of separators is created: "C:\a\b" creates
        // "C:\a" here and "C:\a\b" below. Errors are ignored; the attributes alone decide the
        // result.
        if (!isSeparator(folder[i]) || isSeparator(folder[i - 1])) continue;
        std::wstring parent;
        if (utf8ToUtf16(folder.substr(0, i), parent)) ::CreateDirectoryW(parent.c_str(), nullptr);
    }
    std::wstring wide;
    if (!utf8ToUtf16(folder, wide)) return false;
    ::CreateDirectoryW(wide.c_str(), nullptr);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool writeFileReplacing(const std::string& path, const std::string& bytes) {
    const std::string temporary = writeTemporaryFile(path, bytes);
    if (temporary.empty()) return false;
    if (replaceFileWith(temporary, path)) return true;
    // A failed replace leaves path as it was; the temporary file is deleted.
    removeFile(temporary);
    return false;
}

bool pathExists(const std::string& path) {
    std::wstring wide;
    // Any attributes at all, file or folder, count as existing.
    return utf8ToUtf16(path, wide) && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool removeFile(const std::string& path) {
    std::wstring wide;
    return utf8ToUtf16(path, wide) && ::DeleteFileW(wide.c_str()) != 0;
}

} // namespace platform
