#include "editor/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Bytes a UTF-8 character takes, from its lead byte; 1 for anything that is not a lead byte.
std::size_t utf8SequenceLength(unsigned char lead) {
    if ((lead & 0xE0u) == 0xC0u) return 2;
    if ((lead & 0xF0u) == 0xE0u) return 3;
    if ((lead & 0xF8u) == 0xF0u) return 4;
    return 1;
}

// Cuts a buffer of `length` bytes back to the last whole character.
std::size_t trimPartialCharacter(const char* text, std::size_t length) {
    if (length == 0) return 0;
    std::size_t start = length - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u)
        --start;
    const std::size_t need = utf8SequenceLength(static_cast<unsigned char>(text[start]));
    return start + need > length ? start : length;
}

} // namespace

std::size_t formatText(char* out, std::size_t size, const char* format, ...) {
    if (out == nullptr || size == 0) return 0;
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
    // Cut by the buffer: the last character may have lost some of its bytes.
    length = trimPartialCharacter(out, size - 1);
    out[length] = '\0';
    return length;
}

bool formatNumber(char* out, std::size_t size, const char* format, double value, const char* absent) {
    if (out == nullptr || size == 0) return false;
    if (!isPrintableNumber(value)) {
        formatText(out, size, "%s", absent != nullptr ? absent : "");
        return false;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    formatText(out, size, format, value);
#pragma GCC diagnostic pop
    return true;
}
