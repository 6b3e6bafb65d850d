// The per-user application-data folder and the small file operations that the preset library makes in
// it: listing by extension, bounded reading of regular files, folder creation, replacing writes and
// removal. Every call reports failure by its result and never throws on file-system errors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The platform's folder separator in the paths below (Windows takes '/' as well).
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The per-user data folder. Linux: $XDG_DATA_HOME when it is set and absolute, else
// $HOME/.local/share when HOME is set and absolute, else the home directory of the user's passwd
// entry followed by /.local/share. Windows: the roaming application-data folder (CSIDL_APPDATA).
// Empty when none of these can be found. Looked up anew at every call. Paths are UTF-8 on every
// platform, with the platform's separators.
std::string appDataFolder();

// Test seam: while `folder` is not empty, appDataFolder() answers it instead of the user's folder.
// Production code never calls it.
void setAppDataFolderForTesting(const std::string& folder);

// Names (not paths) of the entries of `folder` whose name ends in "." followed by `extension`,
// compared without regard to ASCII case, sorted by their bytes. The entries are not filtered by type.
// Empty when the folder cannot be listed.
std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension);

// Reads the whole of `path` into `out` when it is a regular file of at most `maxBytes` bytes. Never
// blocks on a FIFO or a device: the file is opened without blocking and its type is checked on the
// opened descriptor before anything is read. False (and `out` empty) otherwise.
bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out);

// Creates `folder` and every missing parent. Failures are ignored; the result tells whether the
// folder exists afterwards.
bool makeDirectories(const std::string& folder);

// Replaces the file at `path` with `bytes`: the bytes go to a new temporary file of a unique name
// beside it (ending in ".tmp"), which is flushed to disk and then renamed over `path`. On any failure
// the temporary file is removed and an existing file at `path` stays as it was.
bool writeFileReplacing(const std::string& path, const std::string& bytes);

// True when something (a file, a folder, a link, even a dangling one) is at `path`.
bool pathExists(const std::string& path);

// Removes the file at `path`. False when it could not be removed.
bool removeFile(const std::string& path);

} // namespace platform
