// Keys and characters on Windows: virtual keys into the key values of key events, the modifier state,
// and UTF-16 units into characters.
#include "platform/pugl/pugl_internal.h"

namespace pugl_detail {

namespace {

struct KeyName {
    unsigned virtualKey;
    uint32_t key;
};

// Keys that type no character.
constexpr KeyName kSpecialKeys[] = {
    {VK_BACK, PUGL_KEY_BACKSPACE},
    {VK_TAB, PUGL_KEY_TAB},
    {VK_RETURN, PUGL_KEY_ENTER},
    {VK_ESCAPE, PUGL_KEY_ESCAPE},
    {VK_DELETE, PUGL_KEY_DELETE},
    {VK_LEFT, PUGL_KEY_LEFT},
    {VK_UP, PUGL_KEY_UP},
    {VK_RIGHT, PUGL_KEY_RIGHT},
    {VK_DOWN, PUGL_KEY_DOWN},
    {VK_PRIOR, PUGL_KEY_PAGE_UP},
    {VK_NEXT, PUGL_KEY_PAGE_DOWN},
    {VK_HOME, PUGL_KEY_HOME},
    {VK_END, PUGL_KEY_END},
    {VK_INSERT, PUGL_KEY_INSERT},
    {VK_LSHIFT, PUGL_KEY_SHIFT_L},
    {VK_RSHIFT, PUGL_KEY_SHIFT_R},
    {VK_LCONTROL, PUGL_KEY_CTRL_L},
    {VK_RCONTROL, PUGL_KEY_CTRL_R},
    {VK_LMENU, PUGL_KEY_ALT_L},
    {VK_RMENU, PUGL_KEY_ALT_R},
    {VK_LWIN, PUGL_KEY_SUPER_L},
    {VK_RWIN, PUGL_KEY_SUPER_R},
    {VK_APPS, PUGL_KEY_MENU},
    {VK_CAPITAL, PUGL_KEY_CAPS_LOCK},
    {VK_NUMLOCK, PUGL_KEY_NUM_LOCK},
    {VK_SCROLL, PUGL_KEY_SCROLL_LOCK},
    {VK_SNAPSHOT, PUGL_KEY_PRINT_SCREEN},
    {VK_PAUSE, PUGL_KEY_PAUSE},
};

// Keypad keys that type a character (with Num Lock on).
constexpr KeyName kKeypadCharacters[] = {
    {VK_MULTIPLY, '*'}, {VK_ADD, '+'},     {VK_SEPARATOR, ','},
    {VK_SUBTRACT, '-'}, {VK_DECIMAL, '.'}, {VK_DIVIDE, '/'},
};

// The left or right key of a modifier that key messages name without its side.
unsigned sidedModifier(unsigned virtualKey, bool extended, unsigned scanCode) {
    switch (virtualKey) {
    case VK_SHIFT:
        // Both Shift keys are plain keys; their scan codes tell them apart.
        return ::MapVirtualKeyW(scanCode, MAPVK_VSC_TO_VK_EX) == VK_RSHIFT ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return extended ? VK_RMENU : VK_LMENU;
    default:
        return virtualKey;
    }
}

} // namespace

uint32_t virtualKeyToKey(unsigned virtualKey, bool extended, unsigned scanCode) {
    virtualKey = sidedModifier(virtualKey, extended, scanCode);
    // Enter on the keypad is Enter; the keypad's navigation keys (Num Lock off) are the main ones.
    for (const KeyName& k : kSpecialKeys)
        if (k.virtualKey == virtualKey) return k.key;
    if (virtualKey >= VK_F1 && virtualKey <= VK_F12) return PUGL_KEY_F1 + (virtualKey - VK_F1);
    if (virtualKey >= 'A' && virtualKey <= 'Z') return virtualKey - 'A' + 'a';
    if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE) return virtualKey;
    if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return '0' + (virtualKey - VK_NUMPAD0);
    for (const KeyName& k : kKeypadCharacters)
        if (k.virtualKey == virtualKey) return k.key;
    // Punctuation and letters of the keyboard's layout: the unshifted character of the key (a dead key
    // has its top bit set).
    const UINT character = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_CHAR) & 0x7FFFFFFFu;
    if (character < 32 || character == 127 || (character >= 0xD800 && character <= 0xDFFF)) return 0;
    const auto lower = reinterpret_cast<std::uintptr_t>(
        ::CharLowerW(reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(character))));
    return static_cast<uint32_t>(lower & 0xFFFFu);
}

PuglMods keyboardModifiers() {
    const auto down = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
    const auto on = [](int key) { return (::GetKeyState(key) & 1) != 0; };
    PuglMods mods = 0;
    if (down(VK_SHIFT)) mods |= PUGL_MOD_SHIFT;
    if (down(VK_CONTROL)) mods |= PUGL_MOD_CTRL;
    if (down(VK_MENU)) mods |= PUGL_MOD_ALT;
    if (down(VK_LWIN) || down(VK_RWIN)) mods |= PUGL_MOD_SUPER;
    if (on(VK_NUMLOCK)) mods |= PUGL_MOD_NUM_LOCK;
    if (on(VK_CAPITAL)) mods |= PUGL_MOD_CAPS_LOCK;
    return mods;
}

uint32_t takeUtf16Unit(wchar_t unit, wchar_t& pendingHigh) {
    const auto u = static_cast<uint32_t>(static_cast<uint16_t>(unit));
    if (u >= 0xD800 && u <= 0xDBFF) {
        pendingHigh = unit; // a new first half replaces one that was never completed
        return 0;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
        const auto high = static_cast<uint32_t>(static_cast<uint16_t>(pendingHigh));
        pendingHigh = 0;
        if (high < 0xD800 || high > 0xDBFF) return 0;
        return 0x10000u + ((high - 0xD800u) << 10) + (u - 0xDC00u);
    }
    pendingHigh = 0;
    return u;
}

} // namespace pugl_detail
