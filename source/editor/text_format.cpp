#include "editor/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "editor/text_field.h"

std::size_t formatBounded(char* out, std::size_t size, const char* format, ...) {
    if (out == nullptr || size == 0) return 0;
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
    std::size_t length =
        static_cast<std::size_t>(wanted) < size ? static_cast<std::size_t>(wanted) : size - 1;
    // A cut output may end inside a character: end it before that character instead.
    if (static_cast<std::size_t>(wanted) >= size) length = utf8Prefix(std::string_view(out, length), length);
    out[length] = '\0';
    return length;
}
