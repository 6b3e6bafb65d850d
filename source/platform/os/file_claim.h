// Writing a file under its final name in one step: the bytes go to a temporary file beside it first,
// which is then given the name, either replacing what holds it or only while nothing does. So a reader
// never sees a half-written file under the final name, and two writers (threads, instances or
// processes) that pick the same free name at the same moment never replace each other's file. Paths
// are UTF-8; no call throws on file-system errors.
#pragma once

#include <string>

namespace platform {

// Writes `bytes` to a new temporary file of a unique name beside `path` (its name is `path` followed by
// a unique part ending in ".tmp"), flushed to disk. Answers its path, or an empty string when it could
// not be written (nothing is left behind then).
std::string writeTemporaryFile(const std::string& path, const std::string& bytes);

enum class FileClaim {
    kClaimed, // the temporary file now has the name
    kTaken,   // something (a file, a folder, a link) already has the name: the temporary file stays
    kFailed,  // the file system refused: the temporary file stays
};

// Gives the temporary file the name `path` in one step that never replaces anything that is there.
FileClaim claimFileName(const std::string& temporary, const std::string& path);

// Gives the temporary file the name `path` in one step, replacing a file of that name. False when it
// could not (the temporary file stays).
bool replaceFileWith(const std::string& temporary, const std::string& path);

} // namespace platform
