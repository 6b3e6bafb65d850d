/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes: one to
 * size the output and one to fill it.
 */
#include "platform/os/utf16.h"

#include <climits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

bool utf8ToUtf16(const std::string& utf8, std::wstring& out) {
    out.clear();
    // Empty input gives empty output and success, since the API treats a length of zero as
    // failure.
    if (utf8.empty()) return true;
    // The API takes int lengths.
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return false;
    const int inLength = static_cast<int>(utf8.size());
    // MB_ERR_INVALID_CHARS makes any invalid sequence fail the call.
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (length <= 0) return false;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, text.data(), length) !=
        length)
        return false;
    out = std::move(text);
    return true;
}

std::string utf16ToUtf8(const wchar_t* text, std::size_t length) {
    // Null, empty and oversized input all give an empty string, the same as a failed conversion.
    if (text == nullptr || length == 0 || length > static_cast<std::size_t>(INT_MAX)) return {};
    const int inLength = static_cast<int>(length);
    // With an explicit length, no terminator is counted or written.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, inLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, text, inLength, out.data(), size, nullptr, nullptr) != size)
        return {};
    return out;
}

std::string utf16ToUtf8(const std::wstring& text) {
    return utf16ToUtf8(text.data(), text.size());
}

} // namespace platform
