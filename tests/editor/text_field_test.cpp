// UTF-8 in the editor's text fields and in the names it shows: the caret walk over characters of one
// to four bytes, Backspace and Delete on whole characters, the byte limits of the two fields, control
// characters and malformed typed text refused, malformed names shown with U+FFFD, and every cut made
// between characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/rename_dialog.h"
#include "editor/save_dialog.h"
#include "editor/text_field.h"
#include "editor/text_format.h"
#include "platform/pugl/pugl.h"

namespace {

// The editor's own key codes, sent to textFieldEditKey as plain numbers, so a case can list them
// beside letters such as 'z'.
constexpr std::uint32_t kLeft = PUGL_KEY_LEFT;
constexpr std::uint32_t kRight = PUGL_KEY_RIGHT;
constexpr std::uint32_t kBackspace = PUGL_KEY_BACKSPACE;
constexpr std::uint32_t kDelete = PUGL_KEY_DELETE;

// The code point and the UTF-8 bytes are set separately, so a case can pair a code with bytes that
// do not match it, as the refused cases below do ("\r" under 'r', "ab" under 'a').
TextInput typed(const char* utf8, std::uint32_t character) {
    TextInput in;
    in.character = character;
    std::strncpy(in.utf8, utf8, sizeof in.utf8 - 1);
    return in;
}

// "a", U+00E9 (2 bytes), "b", U+20AC (3 bytes), U+1F600 (4 bytes): boundaries 0 1 3 4 7 11.
const std::string kMixed = "a\xC3\xA9"
                           "b\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(TextField, CaretWalksAndEditsWholeCharacters) {
    struct Case {
        const char* what;
        std::string text;
        std::int32_t caret;
        std::vector<std::uint32_t> keys;
        std::string wantText;
        std::int32_t wantCaret;
    };
    // Carets are byte offsets into the text, and each key moves over one whole character: "Right
    // twice" from 0 goes to 1 over "a", then to 3 over the 2-byte e-acute.
    const Case cases[] = {
        {"Right from 0 over a, e-acute, b",
         "a\xC3\xA9"
         "b",
         0,
         {kRight},
         "a\xC3\xA9"
         "b",
         1},
        {"Right twice",
         "a\xC3\xA9"
         "b",
         0,
         {kRight, kRight},
         "a\xC3\xA9"
         "b",
         3},
        {"Right to the end and stay",
         "a\xC3\xA9"
         "b",
         0,
         {kRight, kRight, kRight, kRight},
         "a\xC3\xA9"
         "b",
         4},
        {"Right over 3- and 4-byte characters", kMixed, 4, {kRight, kRight}, kMixed, 11},
        {"Left back over a 4-byte character", kMixed, 11, {kLeft}, kMixed, 7},
        {"Left back to 0 and stay", kMixed, 3, {kLeft, kLeft, kLeft}, kMixed, 0},
        {"Backspace at 3 removes the 2-byte character",
         "a\xC3\xA9"
         "b",
         3,
         {kBackspace},
         "ab",
         1},
        {"Backspace at the end removes the 4-byte character",
         kMixed,
         11,
         {kBackspace},
         "a\xC3\xA9"
         "b\xE2\x82\xAC",
         7},
        {"Backspace at 0 does nothing", "ab", 0, {kBackspace}, "ab", 0},
        {"Delete removes the character at the caret",
         kMixed,
         4,
         {kDelete},
         "a\xC3\xA9"
         "b\xF0\x9F\x98\x80",
         4},
        {"Delete at the end does nothing", "ab", 2, {kDelete}, "ab", 2},
        {"A caret inside a character is first moved to its start",
         "a\xC3\xA9"
         "b",
         2,
         {kBackspace},
         "\xC3\xA9"
         "b",
         0},
        {"A caret beyond the text is brought back", "ab", 40, {kLeft}, "ab", 1},
        {"Other keys change nothing", "ab", 1, {PUGL_KEY_HOME, 'z', PUGL_KEY_UP}, "ab", 1},
    };
    // Each case edits its own copy; the braced argument binds text and caret, so each key acts on
    // the result of the key before and the checks see the final edit.
    for (const Case& c : cases) {
        std::string text = c.text;
        std::int32_t caret = c.caret;
        for (const std::uint32_t key : c.keys)
            textFieldEditKey({text, caret, 47}, key);
        EXPECT_EQ(text, c.wantText) << c.what;
        EXPECT_EQ(caret, c.wantCaret) << c.what;
    }
}

TEST(TextField, TypingStopsAtTheFieldsLimitButTakesAWholeCharacterAtTheEdge) {
    struct Case {
        const char* what;
        std::size_t fullAbove;
        std::size_t startBytes; // ASCII already in the field
        TextInput typed;
        bool inserted;
        std::size_t wantBytes;
    };
    // A field takes a character whenever it holds fewer bytes than its limit, whatever that
    // character's length: rename at 39 takes 4 bytes and ends at 43, and at 40 takes none; save
    // does the same at 47 and 48.
    const Case cases[] = {
        {"rename: 39 bytes take one more", kRenameTextFullAbove, 39, typed("x", 'x'), true, 40},
        {"rename: 40 bytes take nothing", kRenameTextFullAbove, 40, typed("x", 'x'), false, 40},
        {"rename: a 2-byte character at 39", kRenameTextFullAbove, 39, typed("\xC3\xA9", 0xE9), true, 41},
        {"rename: a 4-byte character at 39", kRenameTextFullAbove, 39, typed("\xF0\x9F\x98\x80", 0x1F600),
         true, 43},
        {"save: 47 bytes take one more", kSaveNameFullAbove, 47, typed("x", 'x'), true, 48},
        {"save: 48 bytes take nothing", kSaveNameFullAbove, 48, typed("\xC3\xA9", 0xE9), false, 48},
        {"save: a 4-byte character at 47", kSaveNameFullAbove, 47, typed("\xF0\x9F\x98\x80", 0x1F600), true,
         51},
    };
    for (const Case& c : cases) {
        // The field holds only ASCII and the caret sits at its end, so after an insert the caret
        // must equal the new byte count.
        std::string text(c.startBytes, 'a');
        std::int32_t caret = static_cast<std::int32_t>(text.size());
        EXPECT_EQ(textFieldInsert({text, caret, c.fullAbove}, c.typed), c.inserted) << c.what;
        EXPECT_EQ(text.size(), c.wantBytes) << c.what;
        EXPECT_EQ(caret, static_cast<std::int32_t>(c.wantBytes)) << c.what;
    }

    // ASCII typing into the rename field stops at 40 bytes; Backspace then takes one byte off.
    std::string text;
    std::int32_t caret = 0;
    // Of the 60 typed letters, only the first 40 go in; the rest are refused once the field is
    // full.
    for (int i = 0; i < 60; ++i)
        textFieldInsert({text, caret, kRenameTextFullAbove}, typed("q", 'q'));
    EXPECT_EQ(text.size(), 40u);
    // Backspace takes off one character, which here is one ASCII byte, so the field drops below
    // the limit again.
    textFieldEditKey({text, caret, kRenameTextFullAbove}, kBackspace);
    EXPECT_EQ(text.size(), 39u);
    EXPECT_EQ(caret, 39);
}

TEST(TextField, TypedTextIsInsertedAtTheCaretUnlessItIsAControlOrMalformed) {
    struct Case {
        const char* what;
        TextInput typed;
        bool inserted;
    };
    // Only a single well-formed character that is not a control is taken; the bytes are checked as
    // well as the code, so a control's bytes under a printable code are still refused.
    const Case cases[] = {
        {"a letter", typed("k", 'k'), true},
        {"a 3-byte character", typed("\xE2\x82\xAC", 0x20AC), true},
        {"line feed", typed("\n", '\n'), false},
        {"escape", typed("\x1B", 0x1B), false},
        {"delete", typed("\x7F", 0x7F), false},
        {"a C1 control (NEL)", typed("\xC2\x85", 0x85), false},
        {"a control encoding under a printable code", typed("\r", 'r'), false},
        {"an empty encoding", typed("", 'k'), false},
        {"a cut-off sequence", typed("\xE2\x82", 0x20AC), false},
        {"an overlong form", typed("\xC0\xAF", '/'), false},
        {"a surrogate", typed("\xED\xA0\x80", 0xD800), false},
        {"two characters at once", typed("ab", 'a'), false},
    };
    for (const Case& c : cases) {
        std::string text = "xy";
        std::int32_t caret = 1;
        // The insert goes between "x" and "y" at caret 1, and the caret moves past every byte of
        // the encoding: the 3-byte euro sign leaves it at 4.
        EXPECT_EQ(textFieldInsert({text, caret, 47}, c.typed), c.inserted) << c.what;
        if (c.inserted) {
            EXPECT_EQ(text, std::string("x") + c.typed.utf8 + "y") << c.what;
            EXPECT_EQ(caret, static_cast<std::int32_t>(1 + std::strlen(c.typed.utf8))) << c.what;
        } else {
            EXPECT_EQ(text, "xy") << c.what;
            EXPECT_EQ(caret, 1) << c.what;
        }
    }
}

TEST(TextField, MalformedNamesShowReplacementCharactersAndCutsFallBetweenCharacters) {
    const std::string R(kUtf8Replacement);
    struct Case {
        const char* what;
        std::string in;
        std::string sanitized;
    };
    // Each malformed piece becomes one U+FFFD, and a following ASCII byte is kept, not swallowed:
    // "\xC3Z" gives R then "Z". A whole overlong form, surrogate or out-of-range sequence becomes
    // a single R.
    const Case cases[] = {
        {"well-formed text stays", kMixed, kMixed},
        {"an invalid byte",
         "a\xFF"
         "b",
         "a" + R + "b"},
        {"a stray continuation byte", "\x80x", R + "x"},
        {"a sequence cut off at the end", "ab\xE2\x82", "ab" + R},
        {"a sequence cut off by ASCII", "\xC3Z", R + "Z"},
        {"an overlong form", "\xE0\x80\xAF", R},
        {"a surrogate", "\xED\xA0\x80", R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8Sanitized(c.in), c.sanitized) << c.what;

    // A display copy is cut before the first character that does not fit, never inside it.
    char small[8];
    // small holds 7 bytes and a NUL: "abcd" and the 2-byte e-acute fill 6, and the 3-byte euro
    // would need 9, so the copy stops at 6 and returns that count.
    EXPECT_EQ(copyDisplayText(small, "abcd\xC3\xA9\xE2\x82\xAC"), 6u);
    EXPECT_STREQ(small, "abcd\xC3\xA9");
    EXPECT_EQ(copyDisplayText(small, "abcde\xFF"), 5u) << "U+FFFD needs 3 bytes, 2 are left";
    EXPECT_STREQ(small, "abcde");
    // A lone invalid byte is shown as the 3-byte U+FFFD, which fits in the 7 free bytes.
    EXPECT_EQ(copyDisplayText(small, "\xFF"), 3u);
    EXPECT_EQ(std::string(small), R);

    // The bounded formatter cuts in the same way.
    char out[8];
    // "abcde" with a euro and "!" needs 9 bytes, but out takes 7, so the cut falls before the euro
    // at 5 bytes.
    EXPECT_EQ(formatInto(out, "%s!", "abcde\xE2\x82\xAC"), 5u);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(formatInto(out, "Slot %d", 4), 6u);
    EXPECT_STREQ(out, "Slot 4");
    char slot[16];
    // The full text of 3.4e38 runs far beyond 16 bytes; the count of 15 shows it is cut to the
    // buffer and keeps its NUL.
    EXPECT_EQ(formatInto(slot, "%+.1f", 3.4e38), 15u) << "a huge value stays within its buffer";

    // Prefixes end between characters.
    EXPECT_EQ(utf8Prefix(kMixed, 2), 1u);
    EXPECT_EQ(utf8Prefix(kMixed, 3), 3u);
    EXPECT_EQ(utf8Prefix(kMixed, 10), 7u);
    EXPECT_EQ(utf8Prefix(kMixed, 100), kMixed.size());
}

} // namespace
