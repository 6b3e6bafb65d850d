/*
 * Puts RGBA frames read back bottom-up into an X11 window by converting each one to the visual's
 * 32-bit pixel values and writing it into a server pixmap that is the window's background, so the
 * server repaints the window from it on exposure. create takes the parent's TrueColor masks and
 * depth. present clips the region, makes sure the pixmap matches the frame size, tries a MIT-SHM
 * put from a System V segment, and falls back to XPutImage from a scratch buffer. shmPending_ ties
 * the two sides together: anything that would overwrite or free memory the server may still be
 * reading calls waitForServer first.
 */
#include "platform/os/software_blit.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// Counts the zero bits below the mask's lowest set bit, so 0xFF00 gives 8; a zero mask gives 0.
int shiftOf(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1u;
        ++shift;
    }
    return shift;
}

// True for exactly eight contiguous set bits: 0xFF0000 shifts down to 0xFF and passes, while a
// 16-bit visual's 0xF800 shifts down to 0x1F and fails.
bool isEightBitRun(std::uint32_t mask) {
    return mask != 0 && (mask >> shiftOf(mask)) == 0xFFu;
}

Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}

// Reads the lower-addressed byte of the value 1; it is 1 on a little-endian machine, which Xlib
// calls LSBFirst.
int hostByteOrder() {
    const std::uint16_t probe = 1;
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
}

} // namespace

void convertBottomUpRgbaRegion(const std::uint8_t* src, int width, int height, FrameRegion region,
                               std::uint32_t* dst, std::size_t dstStride, std::uint32_t redMask,
                               std::uint32_t greenMask, std::uint32_t blueMask) {
    // Null buffers or an empty frame write nothing.
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    // Each near end is clamped to the frame and each far end to no less than the near one, so a
    // region off the frame becomes empty; with width 100, x -10 and width 30 give columns 0 to 20.
    const int x0 = std::clamp(region.x, 0, width), x1 = std::clamp(region.x + region.width, x0, width);
    const int y0 = std::clamp(region.y, 0, height), y1 = std::clamp(region.y + region.height, y0, height);
    // With an 8-bit run as mask, a channel byte shifted by the mask's shift lands exactly on the
    // mask's bits.
    const int rs = shiftOf(redMask), gs = shiftOf(greenMask), bs = shiftOf(blueMask);
    const std::size_t w = static_cast<std::size_t>(width);
    const auto first = static_cast<std::size_t>(x0), last = static_cast<std::size_t>(x1);
    // Taken only for masks of exactly 0xFF0000, 0xFF00 and 0xFF, where it gives the same values as
    // the general loop below.
    if (rs == 16 && gs == 8 && bs == 0 && redMask == 0xFF0000u && greenMask == 0xFF00u && blueMask == 0xFFu) {
        // The usual 24-bit TrueColor layout, with constant shifts the compiler can vectorise.
        for (int y = y0; y < y1; ++y) {
            // Destination row y is read from source row height-1-y, so with height 4 row 0 comes
            // from source row 3; source rows are width*4 bytes with no padding.
            const std::uint8_t* row = src + static_cast<std::size_t>(height - 1 - y) * w * 4;
            // dst is laid out for the whole frame and only the region's columns of each row are
            // written; every other pixel keeps what it held.
            std::uint32_t* out = dst + static_cast<std::size_t>(y) * dstStride;
            for (std::size_t x = first; x < last; ++x)
                out[x] = static_cast<std::uint32_t>(row[x * 4]) << 16 |
                         static_cast<std::uint32_t>(row[x * 4 + 1]) << 8 |
                         static_cast<std::uint32_t>(row[x * 4 + 2]);
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = src + static_cast<std::size_t>(height - 1 - y) * w * 4;
        std::uint32_t* out = dst + static_cast<std::size_t>(y) * dstStride;
        for (std::size_t x = first; x < last; ++x) {
            // p[0], p[1] and p[2] are R, G and B; the alpha byte p[3] is never read.
            const std::uint8_t* p = row + x * 4;
            out[x] = ((static_cast<std::uint32_t>(p[0]) << rs) & redMask) |
                     ((static_cast<std::uint32_t>(p[1]) << gs) & greenMask) |
                     ((static_cast<std::uint32_t>(p[2]) << bs) & blueMask);
        }
    }
}

void convertBottomUpRgba(const std::uint8_t* src, int width, int height, std::uint32_t* dst,
                         std::size_t dstStride, std::uint32_t redMask, std::uint32_t greenMask,
                         std::uint32_t blueMask) {
    convertBottomUpRgbaRegion(src, width, height, {0, 0, width, height}, dst, dstStride, redMask, greenMask,
                              blueMask);
}

SoftwareBlitWindow::~SoftwareBlitWindow() {
    destroy();
}

bool SoftwareBlitWindow::create(void* display, std::uintptr_t parent, int width, int height,
                                const char* className) {
    // Anything held from an earlier create is released first, so a failed create leaves the object
    // empty.
    destroy();
    Display* dpy = asDisplay(display);
    if (dpy == nullptr || parent == 0 || width <= 0 || height <= 0) return false;

    // The window shares the parent's visual and depth, so that no colormap of its own is needed.
    XWindowAttributes parentAttributes{};
    // XGetWindowAttributes returns zero for a parent that is not a window, which fails the create
    // before anything is made.
    if (!XGetWindowAttributes(dpy, static_cast<Window>(parent), &parentAttributes) ||
        parentAttributes.visual == nullptr)
        return false;
    Visual* visual = parentAttributes.visual;
    const auto red = static_cast<std::uint32_t>(visual->red_mask);
    const auto green = static_cast<std::uint32_t>(visual->green_mask);
    const auto blue = static_cast<std::uint32_t>(visual->blue_mask);
    // Only TrueColor with three 8-bit runs is accepted, since the conversion writes each channel
    // as a single byte at its shift.
    if (visual->c_class != TrueColor || !isEightBitRun(red) || !isEightBitRun(green) || !isEightBitRun(blue))
        return false;
    // The image format must keep 32 bits a pixel for the parent's depth.
    int formats = 0;
    bool thirtyTwo = false;
    // When several formats share the depth the last one decides; a null list or no entry for the
    // depth means failure.
    if (XPixmapFormatValues* list = XListPixmapFormats(dpy, &formats)) {
        for (int i = 0; i < formats; ++i)
            if (list[i].depth == parentAttributes.depth) thirtyTwo = list[i].bits_per_pixel == 32;
        XFree(list);
    }
    if (!thirtyTwo) return false;

    XSetWindowAttributes attributes{};
    // With no background the server paints nothing over the window until the first present sets
    // the pixmap.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = NoEventMask;
    const Window window =
        XCreateWindow(dpy, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);
    if (window == 0) return false;
    if (className != nullptr) {
        XClassHint hint{};
        hint.res_name = const_cast<char*>(className);
        hint.res_class = const_cast<char*>(className);
        XSetClassHint(dpy, window, &hint);
    }
    // This GC serves XPutImage and, through its XID, the shared-memory put.
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    XMapRaised(dpy, window);
    XFlush(dpy);

    // Members are set only once every step has succeeded; the other methods test window_ to know
    // whether anything is held.
    display_ = display;
    window_ = window;
    gc_ = gc;
    visual_ = visual;
    depth_ = parentAttributes.depth;
    redMask_ = red;
    greenMask_ = green;
    blueMask_ = blue;
    return true;
}

void SoftwareBlitWindow::resize(int width, int height) {
    // The pixmap is left alone: the next present with the new frame size replaces it in
    // ensurePixmap.
    if (window_ == 0 || width <= 0 || height <= 0) return;
    XResizeWindow(asDisplay(display_), static_cast<Window>(window_), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    XFlush(asDisplay(display_));
}

bool SoftwareBlitWindow::ensurePixmap(int width, int height) {
    // The pixmap follows the frame's size, not the window's; an unchanged size keeps it with its
    // contents, which a region-only present relies on.
    if (pixmap_ != 0 && pixmapWidth_ == width && pixmapHeight_ == height) return true;
    Display* dpy = asDisplay(display_);
    // The server may still be reading the old one: the copy into it is waited for first.
    waitForServer();
    const Pixmap pixmap = XCreatePixmap(dpy, static_cast<Window>(window_), static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), static_cast<unsigned>(depth_));
    // On failure the old pixmap stays as the background.
    if (pixmap == 0) return false;
    // The new pixmap becomes the background before the old one is freed; its contents are
    // undefined until a present fills them.
    XSetWindowBackgroundPixmap(dpy, static_cast<Window>(window_), pixmap);
    if (pixmap_ != 0) XFreePixmap(dpy, static_cast<Pixmap>(pixmap_));
    pixmap_ = pixmap;
    pixmapWidth_ = width;
    pixmapHeight_ = height;
    return true;
}

bool SoftwareBlitWindow::present(const std::uint8_t* pixels, int width, int height) {
    return present(pixels, width, height, {0, 0, width, height});
}

bool SoftwareBlitWindow::present(const std::uint8_t* pixels, int width, int height, FrameRegion region) {
    if (window_ == 0 || pixels == nullptr || width <= 0 || height <= 0) return false;
    // Clips the region to the frame: with width 100, x 90 and width 30 give 100 - 90 = 10 columns;
    // x -10 and width 30 give 20 - 0 = 20 columns from 0.
    region.width = std::min(region.x + region.width, width) - std::max(region.x, 0);
    region.height = std::min(region.y + region.height, height) - std::max(region.y, 0);
    region.x = std::max(region.x, 0);
    region.y = std::max(region.y, 0);
    // A region with nothing left counts as success and sends no request.
    if (region.width <= 0 || region.height <= 0) return true;
    if (!ensurePixmap(width, height)) return false;
    Display* dpy = asDisplay(display_);
    // False here means shared memory is off, has failed or cannot take this frame, and the
    // XPutImage path runs instead.
    bool ok = presentShared(pixels, width, height, region);
    if (!ok) {
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // The scratch buffer holds a whole frame so region pixels sit at their frame offsets; it
        // is reallocated only when the pixel count changes, and pixels outside the region keep
        // stale values that XPutImage does not send.
        if (scratch_.size() != count) scratch_.assign(count, 0);
        convertBottomUpRgbaRegion(pixels, width, height, region, scratch_.data(),
                                  static_cast<std::size_t>(width), redMask_, greenMask_, blueMask_);
        XImage* image =
            XCreateImage(dpy, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                         reinterpret_cast<char*>(scratch_.data()), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, width * 4);
        if (image == nullptr) return false;
        // The pixel values are in this machine's byte order; Xlib swaps them for a server of the other.
        image->byte_order = hostByteOrder();
        // The image is put only when Xlib chose 32 bits per pixel, the layout scratch_ is written
        // in.
        ok = image->bits_per_pixel == 32;
        if (ok)
            XPutImage(dpy, static_cast<Pixmap>(pixmap_), static_cast<GC>(gc_), image, region.x, region.y,
                      region.x, region.y, static_cast<unsigned>(region.width),
                      static_cast<unsigned>(region.height));
        image->data = nullptr; // the pixels are ours
        XDestroyImage(image);
        if (!ok) return false;
    }
    // The window shows its background, the pixmap, where the frame changed.
    XClearArea(dpy, static_cast<Window>(window_), region.x, region.y, static_cast<unsigned>(region.width),
               static_cast<unsigned>(region.height), False);
    // Sends the queued requests without waiting for the server.
    XFlush(dpy);
    return true;
}

bool SoftwareBlitWindow::presentShared(const std::uint8_t* pixels, int width, int height,
                                       FrameRegion region) {
    // The request's sizes are 16-bit: larger frames go the other way.
    if (!shmAllowed_ || shmFailed_ || width > 65535 || height > 65535) return false;
    // Four bytes per pixel of the whole frame, because the segment is written with a stride of
    // width.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (!ensureSharedImage(bytes)) {
        shmFailed_ = true; // XPutImage from now on
        return false;
    }
    Display* dpy = asDisplay(display_);
    xcb_connection_t* connection = XGetXCBConnection(dpy);
    // The server reads the image while it copies: the previous copy must be done before it changes.
    waitForServer();
    // The whole-frame layout matches the image width and height given to the server, which reads
    // only the region's rectangle from it.
    convertBottomUpRgbaRegion(pixels, width, height, region, static_cast<std::uint32_t*>(shmAddress_),
                              static_cast<std::size_t>(width), redMask_, greenMask_, blueMask_);
    // Source and destination offsets are both the region's origin, so the rectangle lands at the
    // same place in the pixmap.
    xcb_shm_put_image(connection, static_cast<xcb_drawable_t>(pixmap_),
                      static_cast<xcb_gcontext_t>(XGContextFromGC(static_cast<GC>(gc_))),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      static_cast<std::uint16_t>(region.x), static_cast<std::uint16_t>(region.y),
                      static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height),
                      static_cast<std::int16_t>(region.x), static_cast<std::int16_t>(region.y),
                      static_cast<std::uint8_t>(depth_), XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSegment_, 0);
    xcb_flush(connection);
    // The server may read the segment until a later round trip; the next writer of the segment or
    // pixmap waits on this flag.
    shmPending_ = true;
    return true;
}

// A segment of at least `bytes`, attached by the server. False when the server has no shared-memory
// images, cannot reach this process's segments (a remote server, another IPC namespace) or keeps its
// pixels in the other byte order.
bool SoftwareBlitWindow::ensureSharedImage(std::size_t bytes) {
    // A segment is reused while it is large enough, so over changing frame sizes it only grows.
    if (shmAddress_ != nullptr && shmBytes_ >= bytes) return true;
    Display* dpy = asDisplay(display_);
    // Pixel values are written in host order and the shared put carries no byte-order field, so a
    // server of the other order is refused before anything is created.
    if (ImageByteOrder(dpy) != hostByteOrder()) return false;
    xcb_connection_t* connection = XGetXCBConnection(dpy);
    if (connection == nullptr) return false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (extension == nullptr || !extension->present) return false;
    // A failure after this point leaves no segment, and presentShared then sets shmFailed_ and
    // stops trying until destroy.
    releaseSharedImage();

    // IPC_PRIVATE makes a new segment each time, readable and writable only by this user.
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = ::shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1; the segment is removed so it does not outlive the
    // process.
    if (address == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t segment = xcb_generate_id(connection);
    // A checked request: a refusal comes back here and not to the host's error handler.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment, static_cast<std::uint32_t>(id), 0));
    // Attached by both sides (or refused): the segment goes away with the last detach.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        // xcb allocates the error reply and the caller frees it.
        std::free(error);
        ::shmdt(address);
        return false;
    }
    shmSegment_ = segment;
    shmAddress_ = address;
    shmBytes_ = bytes;
    return true;
}

// Costs a round trip only while a shared-memory put is outstanding; otherwise it returns at once.
void SoftwareBlitWindow::waitForServer() {
    if (!shmPending_) return;
    xcb_connection_t* connection = XGetXCBConnection(asDisplay(display_));
    // Requests are handled in order: once this one is answered, the copy is done.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    shmPending_ = false;
}

void SoftwareBlitWindow::releaseSharedImage() {
    if (shmAddress_ == nullptr) return;
    // The server must be done reading before either side detaches the segment.
    waitForServer();
    xcb_connection_t* connection = XGetXCBConnection(asDisplay(display_));
    xcb_shm_detach(connection, shmSegment_);
    xcb_flush(connection);
    ::shmdt(shmAddress_);
    shmSegment_ = 0;
    shmAddress_ = nullptr;
    shmBytes_ = 0;
}

void SoftwareBlitWindow::destroy(bool windowAlive) {
    if (window_ == 0) return;
    Display* dpy = asDisplay(display_);
    // The shared image goes first because it waits for the server before the pixmap it copies into
    // is freed.
    releaseSharedImage();
    // The pixmap is freed (by its id) also when the window went with its parent.
    if (pixmap_ != 0) XFreePixmap(dpy, static_cast<Pixmap>(pixmap_));
    pixmap_ = 0;
    pixmapWidth_ = pixmapHeight_ = 0;
    XFreeGC(dpy, static_cast<GC>(gc_));
    if (windowAlive) XDestroyWindow(dpy, static_cast<Window>(window_));
    XFlush(dpy);
    display_ = nullptr;
    window_ = 0;
    gc_ = nullptr;
    visual_ = nullptr;
    scratch_.clear();
    scratch_.shrink_to_fit();
    // A later create tries shared memory again; shmAllowed_ keeps its setting.
    shmFailed_ = false;
}

} // namespace platform
