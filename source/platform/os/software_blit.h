// Shows frames rendered in memory (by the software OpenGL renderer) in a window: a child window that
// covers the top left of the editor's view. The frame goes into a pixmap of the server's, through a
// shared-memory image when the server offers one (a local server), else with XPutImage, and the pixmap
// is the window's background: the server paints the window from it whenever the window is exposed, so
// a frame stays on the screen without being sent again until it changes. The window selects no input,
// so the pointer's events reach the view beneath it as if it were not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Converts `width` x `height` RGBA pixels whose first row is the bottom one (OpenGL's read-back
// order) into 32-bit pixel values, top row first, with red, green and blue placed by the masks (each
// mask a contiguous run of 8 bits, as TrueColor visuals have). `dstStride` is the number of pixels
// per destination row (at least `width`). Alpha is dropped; bits outside the masks are 0.
void convertBottomUpRgba(const std::uint8_t* src, int width, int height, std::uint32_t* dst,
                         std::size_t dstStride, std::uint32_t redMask, std::uint32_t greenMask,
                         std::uint32_t blueMask);

// A rectangle of a frame in pixels, rows counted from the top.
struct FrameRegion {
    int x, y, width, height;
};

// The same for the pixels of `region` only, each written to its place in `dst` (laid out as above for
// the whole frame); the region is held to the frame.
void convertBottomUpRgbaRegion(const std::uint8_t* src, int width, int height, FrameRegion region,
                               std::uint32_t* dst, std::size_t dstStride, std::uint32_t redMask,
                               std::uint32_t greenMask, std::uint32_t blueMask);

class SoftwareBlitWindow {
public:
    SoftwareBlitWindow() = default;
    ~SoftwareBlitWindow();
    SoftwareBlitWindow(const SoftwareBlitWindow&) = delete;
    SoftwareBlitWindow& operator=(const SoftwareBlitWindow&) = delete;

    // Creates and maps the window, `width` x `height` at (0, 0) of `parent`, with the window class
    // `className`, on the X Display `display` (the calling thread's connection). False when the window
    // cannot be made or the parent's visual has no 32-bit TrueColor image format; nothing is left behind.
    bool create(void* display, std::uintptr_t parent, int width, int height, const char* className);
    // Resizes the window (no move, no restacking). Until the next present shows a whole frame, what the
    // window shows is undefined.
    void resize(int width, int height);
    // Copies the frame into the window at (0, 0): `pixels` as for convertBottomUpRgba. False when
    // there is no window or the arguments are empty. The server may still be copying when it returns;
    // the next present, resize or destroy waits for it.
    bool present(const std::uint8_t* pixels, int width, int height);
    // The same for `region` of the frame only; the rest of the window keeps what it showed.
    bool present(const std::uint8_t* pixels, int width, int height, FrameRegion region);
    // Whether frames go through the shared-memory image. `allowSharedMemory(false)` before the first
    // present keeps them on XPutImage.
    bool usesSharedMemory() const { return shmAddress_ != nullptr; }
    void allowSharedMemory(bool allowed) { shmAllowed_ = allowed; }
    // Destroys the window. `windowAlive` false: the server destroyed it already (with its parent), only
    // the client side is released.
    void destroy(bool windowAlive = true);

    std::uintptr_t handle() const { return window_; }
    bool exists() const { return window_ != 0; }

private:
    bool presentShared(const std::uint8_t* pixels, int width, int height, FrameRegion region);
    // The pixmap behind the window, of the window's size, made as the window's background.
    bool ensurePixmap(int width, int height);
    bool ensureSharedImage(std::size_t bytes);
    void waitForServer();
    void releaseSharedImage();

    void* display_ = nullptr;
    std::uintptr_t window_ = 0;
    void* gc_ = nullptr;
    std::uintptr_t pixmap_ = 0;
    int pixmapWidth_ = 0, pixmapHeight_ = 0;
    void* visual_ = nullptr;
    int depth_ = 0;
    std::uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
    std::vector<std::uint32_t> scratch_;
    // The shared-memory image: a private System V segment attached by the server too.
    bool shmAllowed_ = true;
    bool shmFailed_ = false;
    bool shmPending_ = false; // a copy the server may not have made yet
    std::uint32_t shmSegment_ = 0;
    void* shmAddress_ = nullptr;
    std::size_t shmBytes_ = 0;
};

} // namespace platform
