// Key symbols to key values and characters, and UTF-8 of single characters.
#include "platform/pugl/pugl_keys.h"

#include <X11/keysym.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/pugl/pugl.h"

using namespace pugl_detail;

// Each keysym must give both a key value and a character. Keys that type nothing (editing, arrows,
// function, modifier and dead keys, and symbol 0) give character 0.
TEST(PuglKeys, SymbolsMapToKeysAndCharacters) {
    struct Case {
        unsigned long keysym;
        uint32_t key;
        uint32_t character;
    };
    // Symbols of the form 0x01000000 plus a code point are X11's Unicode keysyms; a surrogate code
    // point there yields neither a key nor a character.
    const Case cases[] = {
        {XK_a, 'a', 'a'},
        {XK_Z, 'Z', 'Z'},
        {XK_space, ' ', ' '},
        {XK_asciitilde, '~', '~'},
        {XK_eacute, 0xE9, 0xE9},
        {XK_ydiaeresis, 0xFF, 0xFF},
        {0x010020AC, 0x20AC, 0x20AC},   // euro sign by its Unicode symbol
        {0x0101F600, 0x1F600, 0x1F600}, // beyond the basic plane
        {0x0100D800, 0, 0},             // a surrogate is no character
        {XK_KP_7, '7', '7'},
        {XK_KP_Decimal, '.', '.'},
        {XK_BackSpace, PUGL_KEY_BACKSPACE, 0},
        {XK_Return, PUGL_KEY_ENTER, 0},
        {XK_KP_Enter, PUGL_KEY_ENTER, 0},
        {XK_Escape, PUGL_KEY_ESCAPE, 0},
        {XK_Delete, PUGL_KEY_DELETE, 0},
        {XK_KP_Delete, PUGL_KEY_DELETE, 0},
        {XK_Left, PUGL_KEY_LEFT, 0},
        {XK_KP_Left, PUGL_KEY_LEFT, 0},
        {XK_Right, PUGL_KEY_RIGHT, 0},
        {XK_F1, PUGL_KEY_F1, 0},
        {XK_F12, PUGL_KEY_F12, 0},
        {XK_Control_L, PUGL_KEY_CTRL_L, 0},
        {XK_ISO_Left_Tab, PUGL_KEY_TAB, 0},
        {XK_dead_acute, 0, 0},
        {0, 0, 0}, // no symbol
    };
    for (const Case& c : cases) {
        // Names the failing keysym in the failure output.
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(keysymToKey(c.keysym), c.key);
        EXPECT_EQ(keysymToUnicode(c.keysym), c.character);
    }
}

// One case for each UTF-8 length from 1 to 4 bytes. encodeUtf8 returns the byte count and ends the
// bytes with a NUL, and decodeUtf8 advances pos past exactly those bytes.
TEST(PuglKeys, Utf8EncodesAndDecodesEveryLength) {
    const struct {
        uint32_t cp;
        const char* utf8;
    } cases[] = {{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (const auto& c : cases) {
        // Room for the longest sequence, 4 bytes, plus the NUL.
        char out[8];
        ASSERT_EQ(encodeUtf8(c.cp, out), std::strlen(c.utf8));
        EXPECT_STREQ(out, c.utf8);
        size_t pos = 0;
        EXPECT_EQ(decodeUtf8(out, std::strlen(out), pos), c.cp);
        EXPECT_EQ(pos, std::strlen(out));
    }
    // Starts as "x", so the empty string after the surrogate shows a refused encoding still writes
    // a NUL at out[0].
    char out[8] = "x";
    EXPECT_EQ(encodeUtf8(0xD800, out), 0u);
    EXPECT_STREQ(out, "");
    // 0x110000 is one past the last Unicode code point.
    EXPECT_EQ(encodeUtf8(0x110000, out), 0u);
}

TEST(PuglKeys, MalformedUtf8IsSkippedByteByByte) {
    // A stray continuation byte, an overlong form, a good character, a sequence cut off by the end.
    const std::string text = std::string("\x80") + "\xC0\xAF" + "b" + "\xE2\x82";
    std::string decoded;
    for (size_t pos = 0; pos < text.size();) {
        const uint32_t cp = decodeUtf8(text.data(), text.size(), pos);
        decoded += cp ? static_cast<char>(cp) : '?';
    }
    EXPECT_EQ(decoded, "???b??");
}
