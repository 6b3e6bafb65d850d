// Bounded text for the editor. Every text the editor formats goes into a fixed buffer of its own, and
// every number it prints is looked at first: a value from outside the editor (a peer, a meter, the
// engine, the link group's record) that is not finite or beyond any sensible size is shown as absent,
// never as "nan", "inf" or a 40-digit number cut short by its buffer.
#pragma once

#include <cstddef>

// Numbers beyond this magnitude are not printed: with one or two decimals and a sign such a number
// needs at most 11 bytes, so it fits the smallest buffer the editor formats into (16 bytes).
inline constexpr double kMaxPrintableMagnitude = 1.0e6;

// Whether a value may be printed (and drawn): finite and within kMaxPrintableMagnitude.
constexpr bool isPrintableNumber(double value) {
    // Written so that NaN fails.
    return value >= -kMaxPrintableMagnitude && value <= kMaxPrintableMagnitude;
}

// printf into out[size] (size above 0): never writes past it, always terminated, and a text too long
// for the buffer is cut where no UTF-8 character is split. Answers the length written.
std::size_t formatText(char* out, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// One number: `format` (one floating conversion, any text around it) of `value` when the value is
// printable, else the text `absent`. Answers whether the number was printed.
bool formatNumber(char* out, std::size_t size, const char* format, double value, const char* absent = "");

template <std::size_t N>
bool formatNumber(char (&out)[N], const char* format, double value, const char* absent = "") {
    return formatNumber(out, N, format, value, absent);
}

// formatText into a whole array.
template <std::size_t N, class... Args>
std::size_t formatInto(char (&out)[N], const char* format, Args... args) {
    return formatText(out, N, format, args...);
}

// A double as an int for "%d"-style texts: false when it is not finite or lies beyond what an int
// holds; else the value truncated towards zero.
bool truncatedInt(double value, int& out);
