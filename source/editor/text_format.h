// Numbers as text in fixed buffers. A value from a peer, a meter or the engine may be anything a float
// can hold; its text is either whole or absent, never cut off and never "nan" or "inf".
#pragma once

#include <cstddef>

// snprintf of `format` into out[size]. True when the whole text fit; a text that would not fit leaves
// `out` empty (a cut number would read as another number).
[[gnu::format(printf, 3, 4)]] bool formatBounded(char* out, std::size_t size, const char* format, ...);

// One floating value with a format that holds exactly one floating conversion ("%+.1f dB"). A value
// that is not finite, or whose text would not fit, leaves `out` empty and answers false.
bool formatFinite(char* out, std::size_t size, const char* format, double value);

template <std::size_t N>
bool formatFinite(char (&out)[N], const char* format, double value) {
    return formatFinite(out, N, format, value);
}

// A double as an int for "%d"-style texts: false when it is not finite or lies beyond what an int
// holds; else the value truncated towards zero.
bool truncatedInt(double value, int& out);
