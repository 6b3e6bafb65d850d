// UTF-8 encoding and decoding of single characters, for the text events of every window system. Pure
// functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pugl_detail {

// Writes the UTF-8 encoding of `codePoint` and a NUL into `out`; returns the number of bytes without
// the NUL, 0 (and an empty string) for surrogates and values beyond U+10FFFF.
size_t encodeUtf8(uint32_t codePoint, char out[8]);

// Decodes the character that starts at `text[pos]` (of `length` bytes) and advances `pos` past it.
// Malformed bytes decode to 0 and are skipped one at a time.
uint32_t decodeUtf8(const char* text, size_t length, size_t& pos);

} // namespace pugl_detail
