/*
 * Loads TrueType fonts through stb_truetype, lays out UTF-8 runs as glyph indices with pen
 * positions, and caches rasterised glyphs in a single-channel atlas. FontStore keeps each font's
 * bytes next to its stbtt_fontinfo and addresses fonts by their index in fonts_, which only grows.
 * GlyphAtlas::get asks a FontStore for a glyph's box and coverage, packs the glyph onto shelves,
 * grows the image when it does not fit and records the changed region. The caller reads that
 * region through dirty() and takeResized() and then calls clearDirty().
 */
#include "platform/nanovg/nvg_font.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace nvg {

// The lead byte gives the sequence length and its payload bits, and each continuation byte must
// match 10xxxxxx and adds six bits: E2 82 AC gives extra 2 and cp 0x2, then 0x20AC. On a bad
// continuation byte p stops at that byte, so a truncated sequence costs one U+FFFD and the next
// call starts at the byte that broke it. p always advances at least one byte, so a loop on p < end
// ends.
uint32_t decodeUtf8(const char*& p, const char* end) {
    constexpr uint32_t kReplacement = 0xFFFD;
    const auto b0 = static_cast<unsigned char>(*p++);
    if (b0 < 0x80) return b0;
    int extra;
    uint32_t cp;
    uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return kReplacement; // a stray continuation byte or an invalid lead byte
    }
    for (int i = 0; i < extra; ++i) {
        if (p >= end || (static_cast<unsigned char>(*p) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (static_cast<unsigned char>(*p++) & 0x3Fu);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values above U+10FFFF that
    // F4..F7 leads can build, and UTF-16 surrogate values.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// stbtt_InitFont in add leaves info reading from data's buffer, so data is not resized or replaced
// once the font is stored.
struct FontStore::Font {
    std::string name;
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    float unitsPerSize = 1; // ascent - descent, in font units: the height that one unit of size spans
    float ascender = 0;     // fractions of the size
    float descender = 0;
};

namespace {

// Opens a file named in UTF-8 (on Windows through the wide-character call, which takes any name).
std::FILE* openForReading(const char* path) {
#if defined(_WIN32)
    // The first call returns the length in wide characters including the terminator (input length
    // -1). MB_ERR_INVALID_CHARS makes a name that is not valid UTF-8 fail instead of opening a
    // substituted name.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) return nullptr;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) != length)
        return nullptr;
    return ::_wfopen(wide.c_str(), L"rb");
#else
    return std::fopen(path, "rb");
#endif
}

} // namespace

FontStore::FontStore() = default;
FontStore::~FontStore() = default;

// Reads the whole file in 64 KiB chunks until fread returns 0; add then decides whether the bytes
// form a font.
int FontStore::addFile(const char* name, const char* path) {
    if (name == nullptr || path == nullptr) return -1;
    std::FILE* f = openForReading(path);
    if (f == nullptr) return -1;
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return add(name, std::move(data));
}

// A size of 0 gives an empty vector, which add rejects through its 12-byte minimum.
int FontStore::addMemory(const char* name, const unsigned char* data, std::size_t size) {
    if (name == nullptr || data == nullptr) return -1;
    return add(name, std::vector<unsigned char>(data, data + size));
}

// Only the first font of a collection (index 0) is used. The name is set and the font appended
// only after every check passes, so a failure leaves fonts_ and the ids unchanged. A repeated name
// gets a new id, and find returns the earliest one.
int FontStore::add(const char* name, std::vector<unsigned char> data) {
    if (data.size() < 12) return -1;
    auto font = std::make_unique<Font>();
    font->data = std::move(data);
    const int offset = stbtt_GetFontOffsetForIndex(font->data.data(), 0);
    if (offset < 0 || stbtt_InitFont(&font->info, font->data.data(), offset) == 0) return -1;
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &lineGap);
    // descent is negative in font units, so ascent - descent is the full height; a zero or
    // negative height would divide by zero or flip the scale. Example: ascent 1900 and descent
    // -500 give unitsPerSize 2400, ascender 0.79 and descender -0.21.
    if (ascent - descent <= 0) return -1;
    font->unitsPerSize = static_cast<float>(ascent - descent);
    font->ascender = static_cast<float>(ascent) / font->unitsPerSize;
    font->descender = static_cast<float>(descent) / font->unitsPerSize;
    font->name = name;
    fonts_.push_back(std::move(font));
    return static_cast<int>(fonts_.size()) - 1;
}

// Linear search that returns the first font with that name.
int FontStore::find(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->name == name) return static_cast<int>(i);
    }
    return -1;
}

float FontStore::ascender(int font) const {
    return valid(font) ? fonts_[font]->ascender : 0.0f;
}
float FontStore::descender(int font) const {
    return valid(font) ? fonts_[font]->descender : 0.0f;
}

// The scale maps font units through the ascent-to-descent height, so size 24 on the font above
// gives 0.01 per unit. Kerning between the previous glyph and this one moves the pen before the
// glyph is recorded, so each penX already includes it. The return value is the pen after the last
// advance. A character missing from the font becomes glyph 0.
float FontStore::layout(int font, float size, std::string_view text, std::vector<LaidGlyph>& out) const {
    out.clear();
    if (!valid(font)) return 0;
    const Font& f = *fonts_[font];
    const float scale = size / f.unitsPerSize;
    const char* p = text.data();
    const char* end = p + text.size();
    float pen = 0;
    int prev = -1;
    while (p < end) {
        const uint32_t cp = decodeUtf8(p, end);
        const int glyph = stbtt_FindGlyphIndex(&f.info, static_cast<int>(cp));
        if (prev >= 0) pen += static_cast<float>(stbtt_GetGlyphKernAdvance(&f.info, prev, glyph)) * scale;
        out.push_back({glyph, pen});
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&f.info, glyph, &advance, &bearing);
        pen += static_cast<float>(advance) * scale;
        prev = glyph;
    }
    return pen;
}

GlyphBox FontStore::glyphBox(int font, int glyph, float pixelSize) const {
    GlyphBox box{0, 0, 0, 0};
    if (!valid(font)) return box;
    const Font& f = *fonts_[font];
    // Uses the same height-based scale as layout, so a box matches the advances laid out at that
    // size.
    const float s = pixelSize / f.unitsPerSize;
    stbtt_GetGlyphBitmapBox(&f.info, glyph, s, s, &box.x0, &box.y0, &box.x1, &box.y1);
    return box;
}

// dst, w and h should match glyphBox at the same pixelSize; stb_truetype writes w by h coverage
// bytes and steps stride bytes per row.
void FontStore::rasterize(int font, int glyph, float pixelSize, unsigned char* dst, int w, int h,
                          int stride) const {
    if (!valid(font) || w <= 0 || h <= 0) return;
    const Font& f = *fonts_[font];
    const float s = pixelSize / f.unitsPerSize;
    stbtt_MakeGlyphBitmap(&f.info, dst, w, h, stride, s, s, glyph);
}

// maxSize is raised to at least the starting width and height, so the first image never exceeds
// the limit that grow checks.
GlyphAtlas::GlyphAtlas(int width, int height, int maxSize)
    : width_(width), height_(height), maxSize_(std::max({maxSize, width, height})),
      pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0) {
    // The dirty region starts empty (x0 >= x1).
    dirty_[0] = dirty_[1] = dirty_[2] = dirty_[3] = 0;
}

void GlyphAtlas::reset() {
    std::fill(pixels_.begin(), pixels_.end(), 0);
    shelves_.clear();
    entries_.clear();
    // All pixels were cleared, so the whole image is dirty.
    dirty_[0] = 0, dirty_[1] = 0, dirty_[2] = width_, dirty_[3] = height_;
}

void GlyphAtlas::clearDirty() {
    dirty_[0] = dirty_[1] = dirty_[2] = dirty_[3] = 0;
}

// Read and clear: reports each growth once.
bool GlyphAtlas::takeResized() {
    const bool r = resized_;
    resized_ = false;
    return r;
}

// A shelf qualifies if it is at least h tall but no taller than h + h/3 + 2 (a 9-pixel glyph
// accepts shelves 9 to 14 tall) and has w free columns. Among those, the lowest shelf wins, which
// wastes the least height. Otherwise a shelf of exactly h opens below the last one. Shelves never
// shrink, so only reset reclaims space.
bool GlyphAtlas::place(int w, int h, int& x, int& y) {
    // Shelves: rows of glyphs of similar height, filled from left to right.
    Shelf* best = nullptr;
    for (Shelf& s : shelves_) {
        if (s.height >= h && s.height <= h + h / 3 + 2 && s.next + w <= width_) {
            if (best == nullptr || s.height < best->height) best = &s;
        }
    }
    if (best == nullptr) {
        const int top = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
        if (top + h > height_ || w > width_) return false;
        shelves_.push_back({top, h, 0});
        best = &shelves_.back();
    }
    x = best->next;
    y = best->y;
    best->next += w;
    return true;
}

bool GlyphAtlas::grow() {
    // Doubles the smaller side; existing glyphs keep their pixel positions.
    int nw = width_, nh = height_;
    // The sides alternate: 512x512 becomes 512x1024, then 1024x1024.
    if (nh <= nw) {
        nh *= 2;
    } else {
        nw *= 2;
    }
    if (nw > maxSize_ || nh > maxSize_) return false;
    std::vector<unsigned char> next(static_cast<size_t>(nw) * static_cast<size_t>(nh), 0);
    // Rows keep their x and y in the wider image, so every cached Entry stays valid. resized_
    // tells the caller to recreate the texture instead of updating a region.
    for (int row = 0; row < height_; ++row) {
        std::memcpy(&next[static_cast<size_t>(row) * nw], &pixels_[static_cast<size_t>(row) * width_],
                    static_cast<size_t>(width_));
    }
    pixels_.swap(next);
    width_ = nw;
    height_ = nh;
    resized_ = true;
    dirty_[0] = 0, dirty_[1] = 0, dirty_[2] = width_, dirty_[3] = height_;
    return true;
}

const GlyphAtlas::Entry* GlyphAtlas::get(const FontStore& fonts, int font, int glyph, float pixelSize) {
    // The size is rounded to tenths of a pixel: 12.04 shares the key of 12.0, and 12.06 becomes
    // 12.1. The key packs 16 bits of font, 20 bits of that value and 24 bits of glyph. The glyph
    // is rasterised at the rounded size, so the pixels fit every size that shares the key.
    const auto size10 = static_cast<uint64_t>(std::lround(pixelSize * 10.0f));
    const uint64_t key = (static_cast<uint64_t>(font & 0xFFFF) << 48) | ((size10 & 0xFFFFF) << 24) |
                         static_cast<uint64_t>(glyph & 0xFFFFFF);
    if (auto it = entries_.find(key); it != entries_.end()) return &it->second;

    const float px = static_cast<float>(size10) / 10.0f;
    const GlyphBox box = fonts.glyphBox(font, glyph, px);
    const int gw = box.x1 - box.x0;
    const int gh = box.y1 - box.y0;
    // An empty box, such as a space, is still cached with zero size and takes no atlas space, so
    // it is not measured again.
    Entry e{0, 0, std::max(gw, 0), std::max(gh, 0), box.x0, box.y0};
    if (gw > 0 && gh > 0) {
        // One empty pixel on each side keeps bilinear sampling from reaching a neighbour.
        int x = 0, y = 0;
        // Grows until the glyph fits or maxSize stops it. On failure nothing is cached, so a call
        // after reset tries again.
        while (!place(gw + 2, gh + 2, x, y)) {
            if (!grow()) return nullptr;
        }
        e.x = x + 1;
        e.y = y + 1;
        // Rasterises straight into the atlas inside the one-pixel border, with the atlas width as
        // stride.
        fonts.rasterize(font, glyph, px, &pixels_[static_cast<size_t>(e.y) * width_ + e.x], gw, gh, width_);
        // An empty region is replaced, and any other is widened to take in the glyph. Only the
        // glyph's own pixels count, since the border stays zero.
        if (dirty_[0] >= dirty_[2]) {
            dirty_[0] = e.x, dirty_[1] = e.y, dirty_[2] = e.x + gw, dirty_[3] = e.y + gh;
        } else {
            dirty_[0] = std::min(dirty_[0], e.x);
            dirty_[1] = std::min(dirty_[1], e.y);
            dirty_[2] = std::max(dirty_[2], e.x + gw);
            dirty_[3] = std::max(dirty_[3], e.y + gh);
        }
    }
    // The pointer stays valid until reset, because unordered_map keeps element addresses across
    // inserts.
    return &entries_.emplace(key, e).first->second;
}

} // namespace nvg
