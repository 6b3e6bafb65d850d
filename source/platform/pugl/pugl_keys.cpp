/*
 * Translates X key symbols into the key values of key events and into characters, using fixed
 * tables and ranges. keysymToKey checks the special-key table first, then the function keys, and
 * only then falls back to keysymToUnicode, so a symbol found in the table never takes the
 * character path. keysymToUnicode covers Latin-1, the Unicode symbol range, the keypad digits and
 * the keypad character table, and returns 0 for everything else.
 */
#include "platform/pugl/pugl_keys.h"

#include <X11/keysym.h>

#include "platform/pugl/pugl.h"

namespace pugl_detail {

namespace {

// One table row: an X key symbol and the key value it yields, either a PuglKey or a code point.
struct KeyName {
    unsigned long keysym;
    uint32_t key;
};

// Keys that type no character, and the keypad's navigation keys, which act as the main ones.
constexpr KeyName kSpecialKeys[] = {
    {XK_BackSpace, PUGL_KEY_BACKSPACE},
    {XK_Tab, PUGL_KEY_TAB},
    {XK_ISO_Left_Tab, PUGL_KEY_TAB},
    {XK_KP_Tab, PUGL_KEY_TAB},
    {XK_Return, PUGL_KEY_ENTER},
    {XK_KP_Enter, PUGL_KEY_ENTER},
    {XK_Escape, PUGL_KEY_ESCAPE},
    {XK_Delete, PUGL_KEY_DELETE},
    {XK_KP_Delete, PUGL_KEY_DELETE},
    {XK_Left, PUGL_KEY_LEFT},
    {XK_KP_Left, PUGL_KEY_LEFT},
    {XK_Up, PUGL_KEY_UP},
    {XK_KP_Up, PUGL_KEY_UP},
    {XK_Right, PUGL_KEY_RIGHT},
    {XK_KP_Right, PUGL_KEY_RIGHT},
    {XK_Down, PUGL_KEY_DOWN},
    {XK_KP_Down, PUGL_KEY_DOWN},
    {XK_Page_Up, PUGL_KEY_PAGE_UP},
    {XK_KP_Page_Up, PUGL_KEY_PAGE_UP},
    {XK_Page_Down, PUGL_KEY_PAGE_DOWN},
    {XK_KP_Page_Down, PUGL_KEY_PAGE_DOWN},
    {XK_Home, PUGL_KEY_HOME},
    {XK_KP_Home, PUGL_KEY_HOME},
    {XK_End, PUGL_KEY_END},
    {XK_KP_End, PUGL_KEY_END},
    {XK_Insert, PUGL_KEY_INSERT},
    {XK_KP_Insert, PUGL_KEY_INSERT},
    {XK_Shift_L, PUGL_KEY_SHIFT_L},
    {XK_Shift_R, PUGL_KEY_SHIFT_R},
    {XK_Control_L, PUGL_KEY_CTRL_L},
    {XK_Control_R, PUGL_KEY_CTRL_R},
    {XK_Alt_L, PUGL_KEY_ALT_L},
    {XK_Alt_R, PUGL_KEY_ALT_R},
    {XK_Meta_L, PUGL_KEY_ALT_L},
    {XK_Meta_R, PUGL_KEY_ALT_R},
    {XK_Super_L, PUGL_KEY_SUPER_L},
    {XK_Super_R, PUGL_KEY_SUPER_R},
    {XK_Menu, PUGL_KEY_MENU},
    {XK_Caps_Lock, PUGL_KEY_CAPS_LOCK},
    {XK_Num_Lock, PUGL_KEY_NUM_LOCK},
    {XK_Scroll_Lock, PUGL_KEY_SCROLL_LOCK},
    {XK_Print, PUGL_KEY_PRINT_SCREEN},
    {XK_Pause, PUGL_KEY_PAUSE},
};

// Keypad symbols that type a character (with Num Lock on).
constexpr KeyName kKeypadCharacters[] = {
    {XK_KP_Space, ' '},     {XK_KP_Equal, '='},    {XK_KP_Multiply, '*'}, {XK_KP_Add, '+'},
    {XK_KP_Separator, ','}, {XK_KP_Subtract, '-'}, {XK_KP_Decimal, '.'},  {XK_KP_Divide, '/'},
};

} // namespace

// Example: XK_KP_Left is found in the table and yields PUGL_KEY_LEFT, not a character. XK_F5 is
// four past XK_F1, so it yields PUGL_KEY_F1 + 4, which relies on the F keys being consecutive in
// both enums.
uint32_t keysymToKey(unsigned long keysym) {
    for (const KeyName& k : kSpecialKeys)
        if (k.keysym == keysym) return k.key;
    if (keysym >= XK_F1 && keysym <= XK_F12) return PUGL_KEY_F1 + static_cast<uint32_t>(keysym - XK_F1);
    return keysymToUnicode(keysym);
}

uint32_t keysymToUnicode(unsigned long keysym) {
    // Latin-1 key symbols equal their code points, so XK_eacute (0xE9) types U+00E9. Values below
    // 0x20 and from 0x7F to 0x9F type nothing.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return static_cast<uint32_t>(keysym);
    // Example: 0x010020AC gives U+20AC. Surrogate code points give 0 because they are not
    // characters.
    if (keysym >= 0x01000000UL && keysym <= 0x0110FFFFUL) {
        const uint32_t cp = static_cast<uint32_t>(keysym - 0x01000000UL);
        return (cp >= 0xD800 && cp <= 0xDFFF) ? 0 : cp;
    }
    // The keypad digit symbols are consecutive, so XK_KP_7 gives '7'.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return '0' + static_cast<uint32_t>(keysym - XK_KP_0);
    for (const KeyName& k : kKeypadCharacters)
        if (k.keysym == keysym) return k.key;
    return 0;
}

} // namespace pugl_detail
