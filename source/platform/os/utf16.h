// Text at the Windows API: file names and other strings are UTF-8 inside the program and UTF-16 at
// the system's wide-character calls. Windows only.
#pragma once

#include <string>

namespace platform {

// The UTF-16 form of UTF-8 text. False (and `out` empty) when `utf8` is not valid UTF-8, so that a
// name the system would read differently never reaches it.
bool utf8ToUtf16(const std::string& utf8, std::wstring& out);

// The UTF-8 form of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const wchar_t* text, std::size_t length);
std::string utf16ToUtf8(const std::wstring& text);

} // namespace platform
