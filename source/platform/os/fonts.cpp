/*
 * Finds the file of the editor's sans-serif font on Linux. The fixed DejaVu path wins when it is a
 * readable regular file. Otherwise fontconfig is asked for its best match for the family "sans"
 * after its usual substitutions, and that file is answered only if it is readable too; otherwise
 * the answer is empty.
 */
#include "platform/os/fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool isReadableFile(const std::string& path) {
    // stat follows symbolic links, so a link that leads to a regular file passes; an empty path is
    // turned away before any system call.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

std::string fontconfigMatch(const char* family) {
    if (family == nullptr || family[0] == '\0') return {};
    // Parses a fontconfig font name such as "sans" into a pattern; a name it cannot parse gives
    // null and an empty answer.
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr) return {};
    std::string file;
    // Substitution with the default configuration also initialises fontconfig on first use.
    if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
            FcChar8* path = nullptr;
            // The string belongs to `match`, so it is copied into `file` here, before
            // FcPatternDestroy frees it.
            if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
                file = reinterpret_cast<const char*>(path);
            FcPatternDestroy(match);
        }
    }
    FcPatternDestroy(pattern);
    // The matched file is checked like the preferred one, so a match that names a missing or
    // unreadable file also gives an empty string.
    return isReadableFile(file) ? file : std::string();
}

} // namespace

std::string findFontFile(const std::string& preferred, const char* fallbackFamily) {
    if (isReadableFile(preferred)) return preferred;
    return fontconfigMatch(fallbackFamily);
}

std::string sansFontFile() {
    return findFontFile(kDejaVuSansPath, "sans");
}

} // namespace platform
