#include "platform/os/app_data.h"
#include "platform/os/app_data_shared.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>

#include "platform/os/utf16.h"

namespace platform {

namespace {

wchar_t asciiLower(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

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

class Handle {
public:
    explicit Handle(HANDLE h) : mHandle(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(mHandle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return mHandle != INVALID_HANDLE_VALUE && mHandle != nullptr; }
    HANDLE get() const { return mHandle; }
    // Closes now; false when closing failed.
    bool close() {
        const bool ok = !valid() || ::CloseHandle(mHandle) != 0;
        mHandle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE mHandle;
};

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// Another process's (or thread's) handle on a file that is being replaced makes its open, and the
// replacing rename, fail for the moment: such a failure is tried again, for at most `attempts` x 5 ms.
bool isPassingConflict(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

template <class Attempt>
bool retryPassingConflicts(int attempts, Attempt attempt) {
    for (int i = 0;; ++i) {
        if (attempt()) return true;
        if (i + 1 >= attempts || !isPassingConflict(::GetLastError())) return false;
        ::Sleep(5);
    }
}

// Renames `from` over `to` even while another handle holds `to` open (with FILE_SHARE_DELETE), as a
// rename does on Linux: POSIX semantics, which NTFS has since Windows 10. False where the file system
// or the system does not offer it.
bool renameReplacingOpenFile(const std::wstring& from, const std::wstring& to) {
    Handle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    // The record's first field is a 32-bit set of flags here (headers for older systems call it a
    // boolean; the layout is the same).
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    // FileRenameInfoEx, which older headers do not name.
    constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    return ::SetFileInformationByHandle(file.get(), kFileRenameInfoEx, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

} // namespace

void setAppDataFolderForTesting(const std::string& folder) {
    detail::setAppDataOverrideFolder(folder);
}

std::string appDataFolder() {
    if (std::string folder = detail::appDataOverrideFolder(); !folder.empty()) return folder;
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
    buffer[MAX_PATH] = L'\0';
    std::wstring folder(buffer);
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
    // A reparse point is opened itself, not followed; only a plain file on disk is read.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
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
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + got, chunk, &n, nullptr)) return false;
        if (n == 0) break;
        got += n;
    }
    if (got > maxBytes) return false;
    data.resize(got);
    out = std::move(data);
    return true;
}

bool makeDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    // From the fourth character on, so that the root of a drive (C:\) is never attempted.
    for (std::size_t i = 3; i < folder.size(); ++i) {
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
    std::wstring target;
    if (!utf8ToUtf16(path, target)) return false;
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        if (!utf8ToUtf16(
                detail::temporaryPathBeside(path, static_cast<std::uint32_t>(::GetCurrentProcessId())),
                temporary))
            return false;
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (created == INVALID_HANDLE_VALUE) return false;
    Handle file(created);
    bool ok = writeAll(file.get(), bytes);
    ok = (::FlushFileBuffers(file.get()) != 0) && ok;
    ok = file.close() && ok;
    // Where the rename cannot replace an open file, a reader that holds the old file open, or a writer
    // replacing it at the same moment, makes it fail for as long as that lasts.
    if (ok && !renameReplacingOpenFile(temporary, target)) {
        // A read-only file stays so: that is no passing conflict.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        const bool readOnly =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        ok = retryPassingConflicts(readOnly ? 1 : 200, [&] {
            return ::MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
    }
    if (!ok) ::DeleteFileW(temporary.c_str());
    return ok;
}

bool pathExists(const std::string& path) {
    std::wstring wide;
    return utf8ToUtf16(path, wide) && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool removeFile(const std::string& path) {
    std::wstring wide;
    return utf8ToUtf16(path, wide) && ::DeleteFileW(wide.c_str()) != 0;
}

} // namespace platform
