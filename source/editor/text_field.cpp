/*
 * Implements the editor's UTF-8 handling on top of leadLength and decodeUtf8. Sanitizing and
 * display copying decode character by character and put U+FFFD in place of each malformed part.
 * Prefix cutting and the caret walks only look at lead and continuation bytes. Carets are int32
 * byte offsets clamped to the text's length, capped at INT32_MAX. The field edits snap the caret
 * to a character boundary before they erase or insert, so an edit removes or adds whole characters
 * only.
 */
#include "editor/text_field.h"

#include <algorithm>
#include <cstring>

#include "platform/pugl/pugl.h"

namespace {

// The byte length a lead byte announces; 0 for a byte that cannot lead a character.
std::size_t leadLength(unsigned char byte) {
    if (byte < 0x80u) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (byte >= 0xC2u && byte <= 0xDFu) return 2;
    // Every E0–EF lead is accepted here; decodeUtf8 rejects overlong and surrogate values once it
    // has decoded them.
    if ((byte & 0xF0u) == 0xE0u) return 3;
    if (byte >= 0xF0u && byte <= 0xF4u) return 4;
    return 0;
}

std::int32_t clampToText(std::string_view text, std::int32_t caret) {
    // Capping the size keeps the cast from overflowing, and negative carets become 0.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    return std::clamp(caret, std::int32_t{0}, length);
}

unsigned char byteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

} // namespace

bool decodeUtf8(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length) {
    // These defaults are set before any return, so every failure reports U+FFFD and at least one
    // byte.
    length = 1;
    cp = 0xFFFD;
    if (pos >= text.size()) return false;
    const unsigned char lead = byteAt(text, pos);
    const std::size_t need = leadLength(lead);
    if (need == 0) return false;
    if (need == 1) {
        cp = lead;
        return true;
    }
    // Keeps the lead's payload bits: for need 2 the mask is 0xFF >> 3 = 0x1F, for 3 it is 0x0F,
    // for 4 it is 0x07.
    char32_t value = lead & (0xFFu >> (need + 1));
    std::size_t got = 1;
    // Stops at the first byte that is not a continuation. That byte is not counted, so decoding
    // resumes there.
    while (got < need && pos + got < text.size() && isUtf8Continuation(byteAt(text, pos + got))) {
        value = (value << 6) | (byteAt(text, pos + got) & 0x3Fu);
        ++got;
    }
    length = got;
    // Example: E2 82 41 gives got = 2, so two bytes are malformed and 0x41 is decoded next.
    if (got < need) return false;
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by need. E0 80 80 decodes to 0 < 0x800 and ED A0 80 to 0xD800, so both are rejected
    // as one three-byte malformed part.
    if (value < kSmallest[need] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    cp = value;
    return true;
}

std::string utf8Sanitized(std::string_view text) {
    std::string out;
    // Only a starting size: each malformed byte can become three bytes, so the output may grow
    // past it.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t length = 1;
        if (decodeUtf8(text, pos, cp, length))
            out.append(text.substr(pos, length));
        else
            out.append(kUtf8Replacement);
        // length is at least 1, so the loop always moves forward.
        pos += length;
    }
    return out;
}

std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes) {
    const std::size_t n = std::min(maxBytes, text.size());
    // The last lead byte before n, at most three continuation bytes back.
    std::size_t start = n;
    for (int back = 0; back < 4 && start > 0; ++back) {
        --start;
        if (!isUtf8Continuation(byteAt(text, start))) {
            const std::size_t need = leadLength(byteAt(text, start));
            // A character that n would split ends the prefix before it.
            return need > n - start ? start : n;
        }
    }
    return n; // only stray continuation bytes before n: no character to keep whole
}

std::size_t copyDisplayText(char* out, std::size_t size, std::string_view text) {
    if (out == nullptr || size == 0) return 0;
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        std::size_t length = 1;
        const bool ok = decodeUtf8(text, pos, cp, length);
        const std::string_view piece = ok ? text.substr(pos, length) : kUtf8Replacement;
        // size - 1 keeps room for the NUL. The copy stops at the first piece that does not fit, so
        // no later, shorter piece is shown.
        if (written + piece.size() > size - 1) break;
        std::memcpy(out + written, piece.data(), piece.size());
        written += piece.size();
        pos += length;
    }
    out[written] = '\0';
    return written;
}

std::int32_t utf8PreviousBoundary(std::string_view text, std::int32_t caret) {
    std::int32_t pos = clampToText(text, caret);
    if (pos == 0) return 0;
    --pos;
    // Stops at 0 even on a stray continuation byte. Example: in 61 E2 82 AC, caret 4 walks back to
    // 1.
    while (pos > 0 && isUtf8Continuation(byteAt(text, static_cast<std::size_t>(pos))))
        --pos;
    return pos;
}

std::int32_t utf8NextBoundary(std::string_view text, std::int32_t caret) {
    std::int32_t pos = clampToText(text, caret);
    const auto length = clampToText(text, INT32_MAX);
    if (pos >= length) return length;
    ++pos;
    while (pos < length && isUtf8Continuation(byteAt(text, static_cast<std::size_t>(pos))))
        ++pos;
    return pos;
}

std::int32_t utf8ClampCaret(std::string_view text, std::int32_t caret) {
    std::int32_t pos = clampToText(text, caret);
    // A position equal to the size is the end boundary and is left as it is.
    while (pos > 0 && pos < static_cast<std::int32_t>(text.size()) &&
           isUtf8Continuation(byteAt(text, static_cast<std::size_t>(pos))))
        --pos;
    return pos;
}

bool textFieldEditKey(TextField field, std::uint32_t key) {
    std::string& text = field.text;
    std::int32_t& caret = field.caret;
    // Snapping first keeps the erase ranges on boundaries even when the caret was set from
    // outside.
    caret = utf8ClampCaret(text, caret);
    switch (key) {
    case PUGL_KEY_BACKSPACE:
        if (caret > 0) {
            const std::int32_t start = utf8PreviousBoundary(text, caret);
            text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(caret - start));
            caret = start;
        }
        return true;
    case PUGL_KEY_DELETE:
        // At the end of the text Delete changes nothing but still counts as handled.
        if (static_cast<std::size_t>(caret) < text.size()) {
            const std::int32_t end = utf8NextBoundary(text, caret);
            text.erase(static_cast<std::size_t>(caret), static_cast<std::size_t>(end - caret));
        }
        return true;
    case PUGL_KEY_LEFT:
        caret = utf8PreviousBoundary(text, caret);
        return true;
    case PUGL_KEY_RIGHT:
        caret = utf8NextBoundary(text, caret);
        return true;
    default:
        return false;
    }
}

bool textFieldInsert(TextField field, const TextInput& typed) {
    if (isControlCharacter(typed.character)) return false;
    // strnlen keeps the read inside the array even when it holds no NUL.
    const std::string_view encoding(typed.utf8, strnlen(typed.utf8, sizeof typed.utf8));
    // Only the current size is tested, so a field holding exactly fullAbove bytes still takes one
    // more character of up to four bytes.
    if (encoding.empty() || field.text.size() > field.fullAbove) return false;
    // Exactly one well-formed character, and not a control character whatever code came with it.
    char32_t cp = 0;
    std::size_t length = 0;
    // The length check rejects an encoding that holds more than one character.
    if (!decodeUtf8(encoding, 0, cp, length) || length != encoding.size() || isControlCharacter(cp))
        return false;
    const std::int32_t caret = utf8ClampCaret(field.text, field.caret);
    field.text.insert(static_cast<std::size_t>(caret), encoding);
    field.caret = caret + static_cast<std::int32_t>(encoding.size());
    return true;
}
