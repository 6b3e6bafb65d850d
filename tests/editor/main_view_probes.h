// Places of the main view of a fresh instance at scale 1 (960 x 600 pixels, canvas units) whose
// colours the header, the tabs, the meters and the grip fix, whatever the peers, the meters' levels,
// the font's rasterisation or the renderer: the frame of the offscreen editor on Linux, the X11 editor
// on screen, and the Windows editors (their OpenGL frames and their software frames on screen) are
// held to the same table.
#pragma once

#include <cstdlib>
#include <string>

namespace editor_test {

struct ColourProbe {
    const char* what;
    int x, y;
    int r, g, b;
};

inline constexpr ColourProbe kFreshMainViewProbes[] = {
    {"the background in the right margin", 954, 300, 16, 16, 24},
    {"the header band", 750, 20, 30, 30, 42},
    {"the logo tile", 49, 25, 255, 140, 0},
    {"snapshot A active", 553, 26, 0, 170, 85},
    {"BYPASS idle", 890, 30, 42, 42, 60},
    {"the Boids tab selected", 828, 69, 77, 48, 19},
    {"the Graph tab idle", 700, 61, 42, 42, 60},
    {"the idle GR meter's track", 400, 558, 42, 42, 60},
};

// The resize grip's ink: the middle of its longer stroke (text dim at alpha 128 over the background).
inline constexpr int kGripInkX = 946;
inline constexpr int kGripInkY = 578;
inline constexpr int kGripInkMinimumRed = 40;

// The title "Tavix": text of the editor's font in the accent (255, 140, 0), size 24, left and middle
// at (56, 25) over the header band. The pixels of the box from (56, 13) to (116, 37) with the accent's
// hue are its ink; a frame that shows the title has well over the minimum, one without text none.
inline constexpr int kTitleBox[4] = {56, 13, 116, 37};
inline constexpr int kTitleInkMinimum = 60;

template <class Pixel>
int titleInkPixels(Pixel pixel) {
    int count = 0;
    for (int y = kTitleBox[1]; y < kTitleBox[3]; ++y)
        for (int x = kTitleBox[0]; x < kTitleBox[2]; ++x) {
            const auto c = pixel(x, y);
            count += c.r >= 200 && c.g >= 100 && c.g <= 180 && c.b <= 60;
        }
    return count;
}

// Checks every probe of the table against a frame read through `pixel(x, y)` (returning something with
// r, g and b), within 3 levels a channel. Empty when all match, else what did not.
template <class Pixel>
std::string freshMainViewMismatches(Pixel pixel) {
    std::string out;
    for (const ColourProbe& p : kFreshMainViewProbes) {
        const auto c = pixel(p.x, p.y);
        if (std::abs(c.r - p.r) > 3 || std::abs(c.g - p.g) > 3 || std::abs(c.b - p.b) > 3)
            out += std::string(p.what) + ": (" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " +
                   std::to_string(c.b) + ") is not (" + std::to_string(p.r) + ", " + std::to_string(p.g) +
                   ", " + std::to_string(p.b) + "); ";
    }
    const auto grip = pixel(kGripInkX, kGripInkY);
    if (grip.r <= kGripInkMinimumRed) out += "the grip is not drawn; ";
    return out;
}

} // namespace editor_test
