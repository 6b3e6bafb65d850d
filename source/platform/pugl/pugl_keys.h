// Key symbols and characters: the translation of X key symbols into the key values of key events and
// into Unicode, and UTF-8 encoding and decoding of single characters. Pure functions, no X calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pugl_detail {

// The key value of a key event (PuglKey or a code point) for an X key symbol; 0 when it has none.
uint32_t keysymToKey(unsigned long keysym);

// The character an X key symbol types: Latin-1 symbols, the Unicode symbol range (0x01000000 plus the
// code point) and the keypad's characters. 0 when the symbol types no character.
uint32_t keysymToUnicode(unsigned long keysym);

// Writes the UTF-8 encoding of `codePoint` and a NUL into `out`; returns the number of bytes without
// the NUL, 0 (and an empty string) for surrogates and values beyond U+10FFFF.
size_t encodeUtf8(uint32_t codePoint, char out[8]);

// Decodes the character that starts at `text[pos]` (of `length` bytes) and advances `pos` past it.
// Malformed bytes decode to 0 and are skipped one at a time.
uint32_t decodeUtf8(const char* text, size_t length, size_t& pos);

} // namespace pugl_detail
