// TrueType fonts for the vector-graphics context: loading, UTF-8 decoding, layout (advances with kerning)
// and a glyph atlas of rasterised glyphs kept in one alpha image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvg {

// Decodes one UTF-8 character at p (p < end) and advances p; malformed bytes decode as U+FFFD.
uint32_t decodeUtf8(const char*& p, const char* end);

struct LaidGlyph {
    int glyph;  // glyph index in the font
    float penX; // pen position relative to the start of the run, in units of the call
};

// The ink box of a glyph rasterised at a pixel size, in pixels relative to the pen on the baseline
// (y downwards).
struct GlyphBox {
    int x0, y0, x1, y1;
};

class FontStore {
public:
    FontStore();
    ~FontStore();
    FontStore(const FontStore&) = delete;
    FontStore& operator=(const FontStore&) = delete;

    // Loads a TrueType file; returns its id or -1.
    int addFile(const char* name, const char* path);
    // Loads a TrueType font from `size` bytes at `data`, which it copies; returns its id or -1.
    int addMemory(const char* name, const unsigned char* data, std::size_t size);
    int find(const char* name) const;
    bool valid(int font) const { return font >= 0 && font < static_cast<int>(fonts_.size()); }

    // Ascender (positive) and descender (negative) as fractions of the font size.
    float ascender(int font) const;
    float descender(int font) const;

    // Lays out text at the given size: the glyphs with their pen positions; returns the advance.
    float layout(int font, float size, std::string_view text, std::vector<LaidGlyph>& out) const;

    GlyphBox glyphBox(int font, int glyph, float pixelSize) const;
    // Renders a glyph's coverage into dst (row stride in bytes); the box is glyphBox's.
    void rasterize(int font, int glyph, float pixelSize, unsigned char* dst, int w, int h, int stride) const;

private:
    struct Font;
    int add(const char* name, std::vector<unsigned char> data);
    std::vector<std::unique_ptr<Font>> fonts_;
};

// Rasterised glyphs packed into one alpha image that grows (up to a limit) as glyphs are added.
class GlyphAtlas {
public:
    struct Entry {
        int x, y;       // top left of the glyph's pixels in the atlas
        int w, h;       // size of the glyph's pixels
        int offX, offY; // position of those pixels relative to the pen on the baseline
    };

    explicit GlyphAtlas(int width = 512, int height = 512, int maxSize = 4096);

    // The cached glyph, rasterising it when it is new; null when it does not fit even after growing
    // (the caller then resets the atlas and tries again).
    const Entry* get(const FontStore& fonts, int font, int glyph, float pixelSize);

    // Drops every glyph and clears the pixels (same size).
    void reset();

    int width() const { return width_; }
    int height() const { return height_; }
    const unsigned char* pixels() const { return pixels_.data(); }

    // The region changed since the last call to clearDirty: x0, y0, x1, y1; empty when x0 >= x1.
    const int* dirty() const { return dirty_; }
    void clearDirty();
    // True when the image changed size since the last call; the caller then needs a new texture.
    bool takeResized();

private:
    bool place(int w, int h, int& x, int& y);
    bool grow();

    struct Shelf {
        int y, height, next;
    };
    int width_, height_, maxSize_;
    std::vector<unsigned char> pixels_;
    std::vector<Shelf> shelves_;
    std::unordered_map<uint64_t, Entry> entries_;
    int dirty_[4];
    bool resized_ = false;
};

} // namespace nvg
