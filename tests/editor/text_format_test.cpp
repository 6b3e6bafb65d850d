// The editor's bounded text: numbers that are not finite or beyond any sensible size are absent, the
// largest printable ones fit the smallest buffer, and a text cut by its buffer never ends in half a
// character.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "editor/text_format.h"

namespace {

TEST(TextFormat, NumbersAndTheirAbsence) {
    struct Row {
        double value;
        const char* text;
        bool printed;
    };
    const Row rows[] = {
        {-0.25, "-0.25", true},
        {0.0, "+0.00", true},
        {-kMaxPrintableMagnitude, "-1000000.00", true},
        {kMaxPrintableMagnitude * 1.0000001, "--", false},
        {FLT_MAX, "--", false},
        {-std::numeric_limits<double>::infinity(), "--", false},
        {std::numeric_limits<double>::quiet_NaN(), "--", false},
    };
    for (const Row& row : rows) {
        char out[16];
        EXPECT_EQ(formatNumber(out, "%+.2f", row.value, "--"), row.printed) << row.value;
        EXPECT_STREQ(out, row.text);
    }
    char out[16];
    EXPECT_FALSE(formatNumber(out, "%.1f", FLT_MAX));
    EXPECT_STREQ(out, "") << "absent by default: nothing";
}

TEST(TextFormat, CutsWholeCharacters) {
    struct Row {
        const char* text;
        const char* kept; // into 6 bytes: at most 5 and a NUL
    };
    const Row rows[] = {
        {"abcdefgh", "abcde"},
        {"abc\xC3\xA9z", "abc\xC3\xA9"},       // a 2-byte character just fits
        {"abcd\xC3\xA9", "abcd"},              // half of it would not
        {"ab\xE2\x80\x94z", "ab\xE2\x80\x94"}, // a 3-byte em dash just fits
        {"abc\xE2\x80\x94", "abc"},
        {"a\xF0\x9F\x8E\xB5z", "a\xF0\x9F\x8E\xB5"}, // a 4-byte character
        {"ab\xF0\x9F\x8E\xB5", "ab"},
    };
    for (const Row& row : rows) {
        char out[6];
        EXPECT_EQ(formatText(out, sizeof out, "%s", row.text), std::strlen(row.kept)) << row.text;
        EXPECT_STREQ(out, row.kept);
    }
}

} // namespace
