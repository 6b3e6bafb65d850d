// UTF-8 text in the editor: character boundaries, the caret walk and the editing of a text field
// within a byte limit, and names from outside (preset files, the registry, a restored state) made
// safe to show. A character is a lead byte with the continuation bytes (10xxxxxx) that follow it.
//
// A field's text is always well-formed UTF-8 without control characters: it is filled through
// utf8Sanitized and only whole, printable characters are typed into it, so its caret, which always
// lies on a character boundary, can never split a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/editor_input.h"

// The replacement character U+FFFD in UTF-8: what a malformed byte sequence is shown as.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

constexpr bool isUtf8Continuation(unsigned char byte) {
    return (byte & 0xC0u) == 0x80u;
}

// C0 controls, DEL and the C1 controls: never typed into a field.
constexpr bool isControlCharacter(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Decodes the well-formed character that starts at text[pos]: its code point and byte length. False
// for a malformed sequence (a stray continuation byte, an invalid lead byte, a sequence cut short, an
// overlong form, a surrogate or a value above U+10FFFF); `length` then tells how many bytes form the
// malformed part (at least 1).
bool decodeUtf8(std::string_view text, std::size_t pos, char32_t& cp, std::size_t& length);

// The text with every malformed part replaced by U+FFFD.
std::string utf8Sanitized(std::string_view text);

// The length of the longest prefix of at most maxBytes bytes that does not end inside a character.
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);

// Copies a text to be shown into out[size] (size > 0): malformed parts replaced by U+FFFD, cut before
// the first character that does not fit in size - 1 bytes, NUL-terminated. Returns the bytes written.
std::size_t copyDisplayText(char* out, std::size_t size, std::string_view text);

template <std::size_t N>
std::size_t copyDisplayText(char (&out)[N], std::string_view text) {
    return copyDisplayText(out, N, text);
}

// The caret walk (byte positions). The start of the character that ends at `caret` (0 at 0); the end of
// the character that starts at `caret` (the length at the end); a caret brought into 0..length and back
// to the start of the character it lies in.
std::int32_t utf8PreviousBoundary(std::string_view text, std::int32_t caret);
std::int32_t utf8NextBoundary(std::string_view text, std::int32_t caret);
std::int32_t utf8ClampCaret(std::string_view text, std::int32_t caret);

// A text field: its text and caret, and the number of bytes above which it takes no more typing.
struct TextField {
    std::string& text;
    std::int32_t& caret;
    std::size_t fullAbove;
};

// The editing keys of a field. Backspace removes the character that ends at the caret, Delete the one
// that starts there; Left and Right walk one character. Other keys change nothing. True when the key
// is one of these four.
bool textFieldEditKey(TextField field, std::uint32_t key);

// Typed text: inserted at the caret, which moves past it, unless its code is a control character, its
// encoding is empty, not exactly one well-formed printable character, or the field already holds more
// than fullAbove bytes. True when inserted.
bool textFieldInsert(TextField field, const TextInput& typed);
