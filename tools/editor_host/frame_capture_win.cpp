/*
 * Captures the OpenGL frames a loaded module presents by pointing that module's gdi32 imports of
 * SwapBuffers and StretchDIBits at local wrappers. captureOpenGlFrames must run first. It resolves
 * the real gdi32 functions, stores whether frames are read back, and patches the module's import
 * table. Each wrapped SwapBuffers counts a present and may read the back buffer into a top-down
 * Frame, which it keeps per window under sFramesMutex before calling the real function. Wrapped
 * StretchDIBits only counts. presentsSoFar, lastFrame and presentedFrames read that shared state.
 */
#include "editor_host/frame_capture.h"

#include <GL/gl.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace tavix::editorhost {

namespace {

using SwapBuffersProc = BOOL(WINAPI*)(HDC);
using StretchDIBitsProc = int(WINAPI*)(HDC, int, int, int, int, int, int, int, int, const void*,
                                       const BITMAPINFO*, UINT, DWORD);

// Kept from before patching, so the wrappers call the real functions and not back into themselves
// through the patched imports.
SwapBuffersProc sSwapBuffers = nullptr;     // gdi32's own
StretchDIBitsProc sStretchDIBits = nullptr; // gdi32's own
// When false, swaps are still counted but no pixels are read back.
std::atomic<bool> sReadFrames{true};
// Counts every wrapped SwapBuffers and StretchDIBits call, whether or not a frame was read.
std::atomic<long> sPresents{0};

struct Captured {
    HWND window;
    Frame frame;
    int presented;
};

std::mutex sFramesMutex;
std::vector<Captured> sFrames;

// Reads the back buffer of the context current on this thread: the frame about to be presented.
Frame readBackBuffer(HWND window) {
    Frame frame;
    RECT client{};
    // Returns a frame of width 0 when there is no window, no current GL context or no client rect;
    // capturingSwapBuffers takes width 0 as nothing captured.
    if (window == nullptr || ::wglGetCurrentContext() == nullptr || !::GetClientRect(window, &client))
        return frame;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return frame;
    // Each pixel takes 4 RGBA bytes, so a row is width*4 bytes, and a pack alignment of 4 adds no
    // row padding.
    std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                       4);
    ::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    ::glReadBuffer(GL_BACK);
    ::glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // glReadPixels gives the bottom row first, and this flips the rows so that rgba starts at the
    // top row: with height 600, frame row 0 comes from read row 599.
    for (int y = 0; y < height; ++y)
        std::memcpy(&frame.rgba[static_cast<std::size_t>(y) * row],
                    &bottomUp[static_cast<std::size_t>(height - 1 - y) * row], row);
    return frame;
}

BOOL WINAPI capturingSwapBuffers(HDC dc) {
    sPresents.fetch_add(1, std::memory_order_relaxed);
    const HWND window = ::WindowFromDC(dc);
    // Read before the real SwapBuffers, while the back buffer still holds the frame about to be
    // shown.
    Frame frame = sReadFrames.load(std::memory_order_relaxed) ? readBackBuffer(window) : Frame{};
    // Only frames actually read are stored, so a window's presented count counts read-backs, while
    // sPresents counts every swap.
    if (frame.width > 0) {
        std::lock_guard<std::mutex> lock(sFramesMutex);
        bool found = false;
        for (Captured& c : sFrames)
            if (c.window == window) {
                c.frame = std::move(frame);
                ++c.presented;
                found = true;
                break;
            }
        // A window's first captured frame adds its entry with a count of 1.
        if (!found) sFrames.push_back({window, std::move(frame), 1});
    }
    // The real SwapBuffers runs whether or not a frame was captured, and its result is passed back
    // unchanged.
    return sSwapBuffers(dc);
}

int WINAPI countingStretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                                 int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                                 UINT usage, DWORD operation) {
    sPresents.fetch_add(1, std::memory_order_relaxed);
    return sStretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, bits, info,
                          usage, operation);
}

template <typename F>
F gdi32Function(HMODULE gdi32, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(gdi32, name)));
}

// Points `module`'s import of `original` from `library` at `replacement`.
bool patchImport(HMODULE module, const char* library, void* original, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module without an import directory has nothing to patch.
    if (imports.VirtualAddress == 0) return false;
    bool patched = false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0;
         ++d) {
        // Only descriptors for the named library are looked at, and the name comparison ignores
        // case.
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function != 0; ++t) {
            // Slots are matched by their bound address, so they match only once the import is
            // resolved to gdi32's own function.
            if (reinterpret_cast<void*>(t->u1.Function) != original) continue;
            DWORD protection = 0;
            // The import slot is made writable for this one pointer, and its old protection is
            // restored afterwards; a slot whose protection cannot be changed is skipped.
            if (!::VirtualProtect(&t->u1.Function, sizeof t->u1.Function, PAGE_READWRITE, &protection))
                continue;
            t->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            ::VirtualProtect(&t->u1.Function, sizeof t->u1.Function, protection, &protection);
            patched = true;
        }
    }
    // True when at least one slot was redirected.
    return patched;
}

} // namespace

bool captureOpenGlFrames(HMODULE module, bool readFrames) {
    const HMODULE gdi32 = ::GetModuleHandleW(L"gdi32.dll");
    // GetModuleHandleW only finds gdi32 if it is already loaded in the process; it does not load
    // it.
    if (module == nullptr || gdi32 == nullptr) return false;
    sSwapBuffers = gdi32Function<SwapBuffersProc>(gdi32, "SwapBuffers");
    sStretchDIBits = gdi32Function<StretchDIBitsProc>(gdi32, "StretchDIBits");
    // Without SwapBuffers nothing can be captured; StretchDIBits is optional and is only counted.
    if (sSwapBuffers == nullptr) return false;
    sReadFrames.store(readFrames);
    // The StretchDIBits patch result is not checked; only the SwapBuffers patch decides the return
    // value.
    if (sStretchDIBits != nullptr)
        patchImport(module, "gdi32.dll", reinterpret_cast<void*>(sStretchDIBits),
                    reinterpret_cast<void*>(&countingStretchDIBits));
    return patchImport(module, "gdi32.dll", reinterpret_cast<void*>(sSwapBuffers),
                       reinterpret_cast<void*>(&capturingSwapBuffers));
}

long presentsSoFar() {
    return sPresents.load(std::memory_order_relaxed);
}

Rgb Frame::at(int x, int y) const {
    // Coordinates out of range give a default Rgb instead of reading outside rgba.
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    // Pixels are stored top row first at 4 bytes each, and alpha is dropped: at width 960, pixel
    // (2,1) starts at byte (960+2)*4 = 3848.
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
    return {p[0], p[1], p[2]};
}

Frame lastFrame(HWND window) {
    std::lock_guard<std::mutex> lock(sFramesMutex);
    for (const Captured& c : sFrames)
        if (c.window == window) return c.frame;
    return {};
}

int presentedFrames(HWND window) {
    std::lock_guard<std::mutex> lock(sFramesMutex);
    for (const Captured& c : sFrames)
        if (c.window == window) return c.presented;
    return 0;
}

} // namespace tavix::editorhost
