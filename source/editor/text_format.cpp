#include "editor/text_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

bool formatBounded(char* out, std::size_t size, const char* format, ...) {
    if (out == nullptr || size == 0) return false;
    va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(out, size, format, args);
    va_end(args);
    if (needed < 0 || static_cast<std::size_t>(needed) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool formatFinite(char* out, std::size_t size, const char* format, double value) {
    if (out == nullptr || size == 0) return false;
    if (!std::isfinite(value)) {
        out[0] = '\0';
        return false;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return formatBounded(out, size, format, value);
#pragma GCC diagnostic pop
}

bool truncatedInt(double value, int& out) {
    if (!std::isfinite(value)) return false;
    const double t = std::trunc(value);
    if (t < static_cast<double>(std::numeric_limits<int>::min()) ||
        t > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    out = static_cast<int>(t);
    return true;
}
