/*
 * Writes formatted text into fixed char buffers. formatText wraps vsnprintf, always leaves a
 * NUL-terminated string, and on truncation trims the result back to a whole UTF-8 character with
 * utf8Prefix. formatNumber either formats a value or writes the absent text. truncatedInt converts
 * a double to int only when the truncated value fits.
 */
#include "editor/text_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string_view>

#include "editor/text_field.h"

std::size_t formatText(char* out, std::size_t size, const char* format, ...) {
    if (out == nullptr || size == 0) return 0;
    // Emptied first so every early return leaves a valid empty string.
    out[0] = '\0';
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (wanted < 0) {
        out[0] = '\0';
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(wanted);
    if (length < size) return length;
    // Cut by the buffer: end before a character that lost some of its bytes.
    length = utf8Prefix(std::string_view(out, size - 1), size - 1);
    out[length] = '\0';
    return length;
}

bool formatNumber(char* out, std::size_t size, const char* format, double value, const char* absent) {
    if (out == nullptr || size == 0) return false;
    if (!isPrintableNumber(value)) {
        // Passing absent through %s keeps it from being read as a format.
        formatText(out, size, "%s", absent != nullptr ? absent : "");
        return false;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    formatText(out, size, format, value);
#pragma GCC diagnostic pop
    return true;
}

bool truncatedInt(double value, int& out) {
    if (!std::isfinite(value)) return false;
    // Truncates toward zero: -2.7 becomes -2.
    const double t = std::trunc(value);
    // Checked before the cast because converting an out-of-range double to int is undefined
    // behaviour; on false, out is left unchanged.
    if (t < static_cast<double>(std::numeric_limits<int>::min()) ||
        t > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(t);
    return true;
}
