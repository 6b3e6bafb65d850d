#include "platform/os/file_claim.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/temporary_name.h"
#include "platform/os/utf16.h"
#include "platform/os/windows_file.h"

namespace platform {

namespace {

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

// Renames `from` over `to` even while another handle holds `to` open (with FILE_SHARE_DELETE), as a
// rename does on Linux: POSIX semantics, which NTFS has since Windows 10. False where the file system
// or the system does not offer it.
bool renameReplacingOpenFile(const std::wstring& from, const std::wstring& to) {
    win::Handle file(::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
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

std::string writeTemporaryFile(const std::string& path, const std::string& bytes) {
    std::string temporary;
    std::wstring wide;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = detail::temporaryPathBeside(path, static_cast<std::uint32_t>(::GetCurrentProcessId()));
        if (!utf8ToUtf16(temporary, wide)) return {};
        created = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return {};
    }
    if (created == INVALID_HANDLE_VALUE) return {};
    win::Handle file(created);
    bool ok = writeAll(file.get(), bytes);
    ok = (::FlushFileBuffers(file.get()) != 0) && ok;
    ok = file.close() && ok;
    if (!ok) {
        ::DeleteFileW(wide.c_str());
        return {};
    }
    return temporary;
}

FileClaim claimFileName(const std::string& temporary, const std::string& path) {
    std::wstring from, to;
    if (!utf8ToUtf16(temporary, from) || !utf8ToUtf16(path, to)) return FileClaim::kFailed;
    // A rename that is not allowed to replace: it fails while anything holds the name.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return FileClaim::kClaimed;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return FileClaim::kTaken;
    // A folder of that name answers "access denied": the name is taken all the same.
    if (error == ERROR_ACCESS_DENIED && ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
        return FileClaim::kTaken;
    return FileClaim::kFailed;
}

bool replaceFileWith(const std::string& temporary, const std::string& path) {
    std::wstring from, to;
    if (!utf8ToUtf16(temporary, from) || !utf8ToUtf16(path, to)) return false;
    if (renameReplacingOpenFile(from, to)) return true;
    // Where the rename cannot replace an open file, a reader that holds the old file open, or a writer
    // replacing it at the same moment, makes it fail for as long as that lasts. A read-only file stays
    // so: that is no passing conflict.
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return win::retryPassingConflicts(readOnly ? 1 : 200, [&] {
        return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
               0;
    });
}

} // namespace platform
