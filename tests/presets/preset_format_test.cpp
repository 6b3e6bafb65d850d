// Numbers in preset files and the file-name sanitiser.
#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presets/preset_format.h"
#include "presets/preset_manager.h"

namespace {

struct FormatRow {
    double value;
    const char* text;
};

// The rows pin printf's %g with six significant digits: trailing zeros are dropped, and the
// exponent form is used once the rounded exponent is below -4 or at least 6. So 0.0001 stays fixed
// while 0.00009999 becomes 9.999e-05. 999999.5 rounds to 1000000 at six digits, which has exponent
// 6 and prints as 1e+06. 0.1 + 0.2 is not exactly 0.3, but it rounds to "0.3" at six digits.
TEST(PresetValueFormat, PrintfGeneralWithSixDigits) {
    const std::vector<FormatRow> rows = {
        {100, "100"},
        {33.33333, "33.3333"},
        {0.00001, "1e-05"},
        {220, "220"},
        {0.5, "0.5"},
        {-12.5, "-12.5"},
        {0, "0"},
        {-0.0, "-0"},
        {0.0001, "0.0001"},
        {0.00009999, "9.999e-05"},
        {999999, "999999"},
        {999999.5, "1e+06"},
        {1000000, "1e+06"},
        {123456789, "1.23457e+08"},
        {12345.678, "12345.7"},
        {99.99999, "100"},
        {1.0 / 3.0, "0.333333"},
        {0.1 + 0.2, "0.3"},
        {1e-100, "1e-100"},
        {-2.5e300, "-2.5e+300"},
    };
    // The expected text is streamed on failure so the failing row can be told apart.
    for (const FormatRow& row : rows)
        EXPECT_EQ(tx::formatPresetValue(row.value), row.text) << row.text;
}

struct ParseRow {
    const char* text;
    double value;
};

// The rows follow the atof prefix rule: leading blanks are skipped, the longest numeric prefix is
// read, and no readable prefix gives 0. "1e" reads 1 because the exponent has no digits, "1,5"
// stops at the comma, and "0x10" is read as hexadecimal. Anything not finite reads as 0, including
// the overflow of "1e999".
TEST(PresetValueParse, AtofPrefixRuleInTheCLocale) {
    const std::vector<ParseRow> rows = {
        {"100", 100},
        {"150 %", 150},
        {"abc", 0},
        {"", 0},
        {" \t42", 42},
        {"+5", 5},
        {"-12.5", -12.5},
        {".5", 0.5},
        {"1e3", 1000},
        {"1e", 1},
        {"1,5", 1},
        {"5abc", 5},
        {"- 5", 0},
        {"0x10", 16},
        {"33.3333", 33.3333},
        {"1e-05", 0.00001},
        // Not finite: read as no number at all.
        {"nan", 0},
        {"inf", 0},
        {"-INF", 0},
        {"infinity", 0},
        {"1e999", 0},
        {"-1e999", 0},
    };
    // The quotes make the empty and blank-led inputs visible in a failure message.
    for (const ParseRow& row : rows)
        EXPECT_EQ(tx::parsePresetValue(row.text), row.value) << '"' << row.text << '"';
}

// A decimal comma in the process's locales (C++ global locale and, when one is installed, the C locale)
// must change neither the written nor the read form.
TEST(PresetValueFormat, IndependentOfTheProcessLocale) {
    // A facet with a decimal comma on top of the classic locale, so the test needs no installed
    // locale for the C++ side.
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale takes ownership of the facet; the previous global locale is kept so it can be
    // put back.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // The name is copied into a string because the next setlocale call may overwrite the buffer it
    // points at.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    bool cLocaleChanged = false;
    // setlocale returns null for a name that is not installed, so the first installed name with a
    // decimal comma is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            cLocaleChanged = true;
            break;
        }

    const std::string written = tx::formatPresetValue(33.33333);
    const double read = tx::parsePresetValue("12.5");
    const double readComma = tx::parsePresetValue("12,5");

    // Both locales are restored before any check or the skip, so later tests run with the original
    // locales.
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previous);
    EXPECT_EQ(written, "33.3333");
    EXPECT_EQ(read, 12.5);
    // The comma ends the number here just as in the C locale, matching the "1,5" row.
    EXPECT_EQ(readComma, 12);
    // The skip comes after the checks, so the C++ locale part is still tested where no C locale
    // could be switched.
    if (!cLocaleChanged)
        GTEST_SKIP() << "no locale with a decimal comma installed; checked the C++ locale only";
}

struct SanitizeRow {
    const char* what;
    std::string name;
    std::string fileName;
};

TEST(PresetFileName, Sanitizer) {
    const std::vector<SanitizeRow> rows = {
        {"plain", "Warm Bus", "Warm Bus"},
        {"unsafe characters", "a/b:c?", "a_b_c_"},
        {"all nine", "\"*/:<>?\\|", "_________"},
        {"only controls", "\x01\x02\x1f\x7f", ""},
        {"empty", "", ""},
        {"controls removed", "a\tb\nc\x7f", "abc"},
        {"high bytes stay", "\xc3\xa9t\xc3\xa9 \xff", "\xc3\xa9t\xc3\xa9 \xff"},
        {"blanks and dots stay", "  .x. ", "  .x. "},
        {"cut to 64", std::string(70, 'x'), std::string(64, 'x')},
        {"controls removed before the cut", std::string(10, '\x01') + std::string(64, 'y') + "zz",
         std::string(64, 'y')},
        {"replaced after the cut", std::string(63, 'a') + "/b", std::string(63, 'a') + "_"},
        {"a two-byte character across the cut", std::string(63, 'a') + "\xc3\xa9", std::string(63, 'a')},
        {"a two-byte character up to the cut", std::string(62, 'a') + "\xc3\xa9x",
         std::string(62, 'a') + "\xc3\xa9"},
    };
    for (const SanitizeRow& row : rows)
        EXPECT_EQ(tx::PresetManager::SanitizeFileName(row.name), row.fileName) << row.what;

    // Characters of two, three and four bytes at every position across the cut: the file name is
    // the longest run of whole characters within 64 bytes.
    for (const std::string& character :
         {std::string("\xc3\xa9"), std::string("\xe2\x82\xac"), std::string("\xf0\x9f\x8e\xb9")}) {
        // Leads from 56 to 64 put the two characters at every offset around the 64-byte limit,
        // even for four-byte characters.
        for (std::size_t lead = 56; lead <= 64; ++lead) {
            const std::string name = std::string(lead, 'a') + character + character + "z";
            std::string expected = std::string(lead, 'a');
            // Whole characters are appended while they fit. For a three-byte character with a lead
            // of 60, 63 bytes fit but 66 do not, so one character is kept.
            for (int k = 0; k < 2 && expected.size() + character.size() <= 64; ++k)
                expected += character;
            // The z counts only when both characters fit and room is left. For two-byte characters
            // with a lead of 56, 60 bytes leave room, giving 61.
            if (expected.size() == lead + 2 * character.size() && expected.size() < 64) expected += "z";
            EXPECT_EQ(tx::PresetManager::SanitizeFileName(name), expected)
                << character.size() << "-byte characters after " << lead << " bytes";
        }
    }
}

} // namespace
