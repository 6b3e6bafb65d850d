// Key symbols and characters: the translation of X key symbols into the key values of key events and
// into Unicode (X11 only), and the UTF-8 helpers of pugl_utf8.h. Pure functions, no X calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pugl/pugl_utf8.h"

namespace pugl_detail {

// The key value of a key event (PuglKey or a code point) for an X key symbol; 0 when it has none.
uint32_t keysymToKey(unsigned long keysym);

// The character an X key symbol types: Latin-1 symbols, the Unicode symbol range (0x01000000 plus the
// code point) and the keypad's characters. 0 when the symbol types no character.
uint32_t keysymToUnicode(unsigned long keysym);

} // namespace pugl_detail
