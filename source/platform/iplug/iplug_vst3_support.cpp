/*
 * Converts text between the framework's UTF-8 and the interface's UTF-16 one code point at a time,
 * replacing anything malformed with U+FFFD and writing only what fits whole. It also copies text
 * into fixed char fields and moves whole byte streams to and from a host's IBStream. The stream
 * loops check every count the host reports before using it.
 */
#include "platform/iplug/iplug_vst3_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace iplug {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at text[i] and advances i past it; a malformed sequence yields
// U+FFFD and advances by one byte.
char32_t decodeUtf8(const unsigned char* text, std::size_t& i) {
    const unsigned char lead = text[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The lead byte gives the sequence length and the smallest value that needs that length; a
    // smaller result is an overlong form. Example: C0 80 builds 0, below 0x80, so it becomes
    // U+FFFD.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // Because a terminating zero fails the continuation test, a truncated sequence at the end of a
    // string is never read past its zero.
    for (int k = 1; k < length; ++k) {
        const unsigned char next = text[i + static_cast<std::size_t>(k)];
        if ((next & 0xC0) != 0x80) { // also stops at the terminating zero
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Only the lead byte is consumed; each following continuation byte then fails as a lead
        // byte, so ED A0 80, an encoded surrogate, yields three U+FFFD.
        ++i;
        return kReplacement;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

void Utf8ToUtf16(const char* text, vst3::char16* out, std::size_t capacity) {
    if (!out || capacity < 1) return;
    std::size_t n = 0;
    if (text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        std::size_t i = 0;
        while (bytes[i] != 0) {
            const char32_t cp = decodeUtf8(bytes, i);
            if (cp < 0x10000) {
                // One unit is always kept for the terminator: with capacity 4, three single-unit
                // characters are written and a fourth stops the loop; a surrogate pair needs two
                // free units besides the terminator.
                if (n + 1 >= capacity) break;
                out[n++] = static_cast<vst3::char16>(cp);
            } else {
                if (n + 2 >= capacity) break;
                const char32_t v = cp - 0x10000;
                out[n++] = static_cast<vst3::char16>(0xD800 + (v >> 10));
                out[n++] = static_cast<vst3::char16>(0xDC00 + (v & 0x3FF));
            }
        }
    }
    // Zero-fills the rest, so the whole field is defined whatever the text's length.
    std::fill(out + n, out + capacity, vst3::char16(0));
}

std::string Utf16ToUtf8(const vst3::char16* text, std::size_t maxUnits) {
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        const char32_t unit = text[i];
        // A high surrogate pairs only with a low one inside the bound. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

void CopyFixedString(char* out, std::size_t size, const char* text) {
    if (!out || size < 1) return;
    std::memset(out, 0, size);
    // strnlen bounds the read, so at most size - 1 bytes of text are looked at even when it has no
    // zero within them.
    if (text) std::memcpy(out, text, ::strnlen(text, size - 1));
}

EStreamRead ReadWholeStream(vst3::IBStream& stream, IByteChunk& chunk, int maxBytes) {
    unsigned char block[kStreamBlock];
    int total = 0;
    for (;;) {
        vst3::int32 got = 0;
        const vst3::tresult result = CallHost(&stream, &vst3::IBStream::read, block, kStreamBlock, &got);
        // A reported count outside 0..kStreamBlock is rejected before any of the block is used.
        if (got < 0 || got > kStreamBlock) return EStreamRead::kFailed;
        if (got > 0) {
            if (chunk.PutBytes(block, got) < 0) return EStreamRead::kFailed;
            total += got;
            if (total > maxBytes) return EStreamRead::kTooLarge;
        }
        // A read may deliver fewer bytes than asked for while more follow (a stream made of segments,
        // or a pipe): the stream has ended only when a read delivers nothing or answers an error.
        if (result != vst3::kResultOk || got == 0) return EStreamRead::kOk;
    }
}

bool WriteWholeStream(vst3::IBStream& stream, const void* data, int size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    int done = 0;
    while (done < size) {
        vst3::int32 written = 0;
        const vst3::tresult result = CallHost(
            &stream, &vst3::IBStream::write, const_cast<unsigned char*>(bytes + done), size - done, &written);
        // A write that reports zero bytes fails instead of looping forever, and one that reports
        // more than was left is rejected.
        if (result != vst3::kResultOk || written <= 0 || written > size - done) return false;
        done += written;
    }
    return true;
}

} // namespace iplug
