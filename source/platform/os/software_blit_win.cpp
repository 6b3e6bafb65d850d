/*
 * Shows frames in a Windows child window with StretchDIBits, describing the bottom-up RGBA pixels
 * with a bitfields header so they are drawn without conversion. present draws at once and keeps
 * the frame pointer, and WM_PAINT, routed through the window procedure to paintLastFrame, draws
 * that pointer again whenever the window needs repainting. The window class is acquired by name in
 * create and released in destroy.
 */
#include "platform/os/software_blit.h"

#include "platform/os/utf16.h"
#include "platform/os/window_class_win.h"

namespace platform {

namespace {

// A bitmap header followed by its three colour masks: 32 bits a pixel, the bytes R, G, B, A in memory.
struct FrameBitmapInfo {
    BITMAPINFOHEADER header;
    // BI_BITFIELDS reads three DWORD masks right after the header, which this layout provides.
    DWORD masks[3];
};

FrameBitmapInfo frameBitmapInfo(int width, int height) {
    FrameBitmapInfo info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height; // positive: the first row is the bottom one
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = BI_BITFIELDS;
    // Red in the lowest bits means the first byte of each pixel in memory is R on a little-endian
    // machine, as in the frame; alpha has no mask.
    info.masks[0] = 0x000000FFu; // red
    info.masks[1] = 0x0000FF00u; // green
    info.masks[2] = 0x00FF0000u; // blue
    return info;
}

// Draws the whole frame one to one at (0, 0) of the device context.
void copyFrame(HDC dc, const std::uint8_t* pixels, int width, int height) {
    const FrameBitmapInfo info = frameBitmapInfo(width, height);
    ::StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, pixels,
                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

} // namespace

struct SoftwareBlitWindowProcedure {
    static LRESULT CALLBACK call(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE carries the `this` that create passed to CreateWindowExW, and it is kept in
        // the window's user data; messages arriving before it find no owner and go to the default
        // procedure.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* owner = reinterpret_cast<SoftwareBlitWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_NCHITTEST:
            return HTTRANSPARENT; // the pointer belongs to the view beneath
        case WM_ERASEBKGND:
            // Reports the background as erased, so nothing is painted over the frame before
            // WM_PAINT.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(window, &paint);
            if (owner != nullptr && dc != nullptr) owner->paintLastFrame(dc);
            ::EndPaint(window, &paint);
            return 0;
        }
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
};

SoftwareBlitWindow::~SoftwareBlitWindow() {
    destroy();
}

bool SoftwareBlitWindow::create(void*, std::uintptr_t parent, int width, int height, const char* className) {
    destroy();
    const HWND parentWindow = reinterpret_cast<HWND>(parent);
    // A class name is required because it names the registered window class.
    if (parentWindow == nullptr || !::IsWindow(parentWindow) || width <= 0 || height <= 0 ||
        className == nullptr)
        return false;
    std::wstring name;
    if (!utf8ToUtf16(className, name) || name.empty()) return false;
    // CS_HREDRAW | CS_VREDRAW invalidate the whole window when its size changes.
    if (!acquireWindowClass(name, &SoftwareBlitWindowProcedure::call, CS_HREDRAW | CS_VREDRAW)) return false;
    const HWND window = ::CreateWindowExW(WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY, name.c_str(), L"",
                                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                                          parentWindow, nullptr, moduleInstance(), this);
    if (window == nullptr) {
        // Releases the class reference taken above so the use count stays balanced.
        releaseWindowClass(name);
        return false;
    }
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    window_ = reinterpret_cast<std::uintptr_t>(window);
    className_ = std::move(name);
    return true;
}

bool SoftwareBlitWindow::createOver(void* display, std::uintptr_t, std::uintptr_t hostWindow, int width,
                                    int height, const char* className) {
    // The second handle is unused; the window becomes a child of hostWindow.
    return create(display, hostWindow, width, height, className);
}

void SoftwareBlitWindow::setShown(bool shown) {
    // SW_SHOWNA shows the window without activating it.
    if (window_ == 0) return;
    ::ShowWindow(reinterpret_cast<HWND>(window_), shown ? SW_SHOWNA : SW_HIDE);
}

void SoftwareBlitWindow::resize(int width, int height) {
    // Until the next present, WM_PAINT finds no frame and draws nothing.
    if (window_ == 0 || width <= 0 || height <= 0) return;
    // The frame's pixels are about to change size.
    frame_ = nullptr;
    ::SetWindowPos(reinterpret_cast<HWND>(window_), nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

bool SoftwareBlitWindow::present(const std::uint8_t* pixels, int width, int height) {
    if (window_ == 0 || pixels == nullptr || width <= 0 || height <= 0) return false;
    // WM_PAINT reads these pixels later, so they must stay valid until the next present, resize or
    // destroy replaces or clears the pointer.
    frame_ = pixels;
    frameWidth_ = width;
    frameHeight_ = height;
    const HWND window = reinterpret_cast<HWND>(window_);
    const HDC dc = ::GetDC(window);
    if (dc == nullptr) return false;
    copyFrame(dc, pixels, width, height);
    ::ReleaseDC(window, dc);
    return true;
}

bool SoftwareBlitWindow::present(const std::uint8_t* pixels, int width, int height, FrameRegion) {
    // The region is ignored and the whole frame is drawn.
    return present(pixels, width, height);
}

void SoftwareBlitWindow::paintLastFrame(void* deviceContext) {
    if (frame_ != nullptr) copyFrame(static_cast<HDC>(deviceContext), frame_, frameWidth_, frameHeight_);
}

void SoftwareBlitWindow::destroy(bool windowAlive) {
    if (window_ == 0) return;
    const HWND window = reinterpret_cast<HWND>(window_);
    // IsWindow skips a window that already went with its parent.
    if (windowAlive && ::IsWindow(window)) ::DestroyWindow(window);
    // Balances the class reference taken in create.
    releaseWindowClass(className_);
    className_.clear();
    window_ = 0;
    frame_ = nullptr;
    frameWidth_ = 0;
    frameHeight_ = 0;
}

} // namespace platform
