// Bounded text formatting for everything the editor draws: a formatted text never overruns its
// buffer, is always terminated, and is never cut inside a UTF-8 character.
#pragma once

#include <cstddef>

// printf-style formatting into out[size] (size > 0). Output longer than size - 1 bytes is cut at the
// last whole UTF-8 character that fits. Returns the number of bytes written (without the NUL); 0 with
// an empty text when the format fails or there is no room.
std::size_t formatBounded(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

template <std::size_t N, class... Args>
std::size_t formatInto(char (&out)[N], const char* format, Args... args) {
    return formatBounded(out, N, format, args...);
}
