// Shows frames rendered in memory (by the software OpenGL renderer) in a window: a child window that
// covers the top left of the editor's view. Linux: the frame goes into a pixmap of the server's, through
// a shared-memory image when the server offers one (a local server), else with XPutImage, and the
// pixmap is the window's background: the server paints the window from it whenever the window is
// exposed, so a frame stays on the screen without being sent again until it changes; the window selects
// no input. Windows: a window of this module's class "Tavix_OSMesaBlit" (or the class named at creation)
// with the transparent extended style, which answers every hit test with HTTRANSPARENT, receives the
// pixels with StretchDIBits (a 32-bit bottom-up bitmap with the colour masks of R, G, B, A bytes) and
// paints the last frame again when the system asks. Either way the pointer's events reach the view
// beneath it as if it were not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A rectangle of a frame in pixels, rows counted from the top.
struct FrameRegion {
    int x, y, width, height;
};

#if !defined(_WIN32)

// Converts `width` x `height` RGBA pixels whose first row is the bottom one (OpenGL's read-back
// order) into 32-bit pixel values, top row first, with red, green and blue placed by the masks (each
// mask a contiguous run of 8 bits, as TrueColor visuals have). `dstStride` is the number of pixels
// per destination row (at least `width`). Alpha is dropped; bits outside the masks are 0.
void convertBottomUpRgba(const std::uint8_t* src, int width, int height, std::uint32_t* dst,
                         std::size_t dstStride, std::uint32_t redMask, std::uint32_t greenMask,
                         std::uint32_t blueMask);

// The same for the pixels of `region` only, each written to its place in `dst` (laid out as above for
// the whole frame); the region is held to the frame.
void convertBottomUpRgbaRegion(const std::uint8_t* src, int width, int height, FrameRegion region,
                               std::uint32_t* dst, std::size_t dstStride, std::uint32_t redMask,
                               std::uint32_t greenMask, std::uint32_t blueMask);
#endif

class SoftwareBlitWindow {
public:
    SoftwareBlitWindow() = default;
    ~SoftwareBlitWindow();
    SoftwareBlitWindow(const SoftwareBlitWindow&) = delete;
    SoftwareBlitWindow& operator=(const SoftwareBlitWindow&) = delete;

    // Creates and shows the window, `width` x `height` at (0, 0) of `parent` and above its other
    // children, with the window class `className`; on Linux on the X Display `display` (the calling
    // thread's connection; unused on Windows). False when the window cannot be made (on Linux also when
    // the parent's visual has no 32-bit TrueColor image format); nothing is left behind.
    bool create(void* display, std::uintptr_t parent, int width, int height, const char* className);
    // Creates the window over the editor's view `view`, which lives in the host's window `hostWindow`:
    // on Linux as a child of the view (create with the view as parent); on Windows beside the view in
    // the host's window, above it, so that it is no part of the view's OpenGL surface (Wine, for one,
    // shows nothing of a child of an OpenGL window but what the context draws).
    bool createOver(void* display, std::uintptr_t view, std::uintptr_t hostWindow, int width, int height,
                    const char* className);
    // Shows or hides the window (a window beside the view does not go with it).
    void setShown(bool shown);
    // Resizes the window (no move, no restacking, no activation). Until the next present shows a whole
    // frame, what the window shows is undefined.
    void resize(int width, int height);
    // Copies the frame into the window at (0, 0): `width` x `height` RGBA pixels whose first row is
    // the bottom one (OpenGL's read-back order). False when there is no window or the arguments are
    // empty. Linux: the server may still be copying when it returns; the next present, resize or
    // destroy waits for it. Windows: the pixels must stay as they are until the next present, resize
    // or destroy, since the window paints them again when the system asks.
    bool present(const std::uint8_t* pixels, int width, int height);
    // The same for `region` of the frame only; the rest of the window keeps what it showed. Windows:
    // the whole frame is copied (it is the one the window repaints from).
    bool present(const std::uint8_t* pixels, int width, int height, FrameRegion region);
#if !defined(_WIN32)
    // Whether frames go through the shared-memory image. `allowSharedMemory(false)` before the first
    // present keeps them on XPutImage.
    bool usesSharedMemory() const {
        return shmAddress_ != nullptr;
    }
    void allowSharedMemory(bool allowed) {
        shmAllowed_ = allowed;
    }
#endif
    // Destroys the window. `windowAlive` false: the system destroyed it already (with its parent), only
    // our side is released.
    void destroy(bool windowAlive = true);

    std::uintptr_t handle() const {
        return window_;
    }
    bool exists() const {
        return window_ != 0;
    }

private:
#if defined(_WIN32)
    // Paints the last frame presented (WM_PAINT); nothing before the first or after a resize.
    void paintLastFrame(void* deviceContext);
    friend struct SoftwareBlitWindowProcedure;

    std::uintptr_t window_ = 0;
    std::wstring className_; // the registered class this window uses
    const std::uint8_t* frame_ = nullptr;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
#else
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
#endif
};

} // namespace platform
