// The editor's font file.
#pragma once

#include <string>

namespace platform {

// The file of the editor's sans-serif font (UTF-8). Linux: DejaVu Sans at its usual place, else
// fontconfig's match for "sans" (empty when neither gives a file). Windows: windowsFontFile of the
// Windows folder that the system names, of "C:\Windows" when it names none.
std::string sansFontFile();

// Windows only: "<windowsFolder>\Fonts\segoeui.ttf" when that is a file, else
// "<windowsFolder>\Fonts\arial.ttf", whether that exists or not.
std::string windowsFontFile(const std::string& windowsFolder);

// Linux only: where Debian's fonts-dejavu-core puts DejaVu Sans.
inline constexpr const char* kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Linux only: `preferred` when it is a readable regular file, else the file that fontconfig matches
// for the family `fallbackFamily` (when that is a readable regular file). Empty when neither gives a
// file.
std::string findFontFile(const std::string& preferred, const char* fallbackFamily);

} // namespace platform
