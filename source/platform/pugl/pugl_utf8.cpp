/*
 * Encodes one code point into UTF-8 and decodes one UTF-8 sequence back. Both directions reject
 * surrogates and values beyond U+10FFFF, and they share no state.
 */
#include "platform/pugl/pugl_utf8.h"

namespace pugl_detail {

// The number of bytes follows from the range. U+00E9 is below 0x800, so it becomes 0xC3 (0xC0 |
// 0xE9 >> 6) and 0xA9 (0x80 | the low six bits), and 2 is returned.
size_t encodeUtf8(uint32_t cp, char out[8]) {
    size_t n = 0;
    if (cp < 0x80) {
        out[n++] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (cp >> 6));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            out[0] = '\0';
            return 0;
        }
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out[n++] = static_cast<char>(0xF0 | (cp >> 18));
        out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    // A value above 0x10FFFF takes no branch, so n stays 0 and only the NUL is written.
    out[n] = '\0';
    return n;
}

// The caller must keep pos below length, because the lead byte is read without a check.
uint32_t decodeUtf8(const char* text, size_t length, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    size_t extra = 0;
    uint32_t cp = 0, minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, minimum = 0x10000;
    } else {
        ++pos;
        return 0;
    }
    // A sequence cut off by the end of text is not decoded. Only its lead byte is skipped, and its
    // remaining bytes are skipped one by one as stray continuations.
    if (pos + extra >= length) {
        ++pos;
        return 0;
    }
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0;
        }
        cp = (cp << 6) | (byte(pos + i) & 0x3Fu);
    }
    // Overlong forms are rejected. C0 80 builds cp 0, which is below the minimum of 0x80, so 0 is
    // returned with pos advanced by one, and the 80 then decodes to 0 on the next call.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0;
    }
    pos += extra + 1;
    return cp;
}

} // namespace pugl_detail
