// The editor's font file.
#pragma once

#include <string>

namespace platform {

// Where Debian's fonts-dejavu-core puts DejaVu Sans.
inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The file of the editor's sans-serif font: `preferred` when it is a readable regular file, else the
// file that fontconfig matches for the family `fallbackFamily` (when that is a readable regular file).
// Empty when neither gives a file.
std::string findFontFile(const std::string& preferred, const char* fallbackFamily);

// DejaVu Sans at its usual place, else fontconfig's match for "sans".
std::string sansFontFile();

} // namespace platform
