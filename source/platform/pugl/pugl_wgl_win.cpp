// The OpenGL backend on WGL: the window's pixel format, a context of the requested version and
// profile (through WGL_ARB_create_context where the driver has it, else the driver's own kind), and
// the view's own function table, loaded while the context is current: extension and newer entry
// points from wglGetProcAddress, the OpenGL 1.1 ones from opengl32.dll.
//
// Of the pixel formats that match the hints alike, one whose swap copies the back buffer (and so
// leaves it as it was) is taken where the driver offers one: the editor then draws only what changed.
//
// glad's header must come before anything that would bring in the system's gl.h.
#include <glad/gl.h>
#include <glad/wgl.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "platform/pugl/pugl_internal.h"

namespace pugl_detail {

struct WglState {
    HGLRC context = nullptr;
    bool doubleBuffer = true;
    bool swapCopies = false; // a swap copies the back buffer and leaves it as it was
    GladGLContext table{};
};

void WglStateDeleter::operator()(WglState* state) const {
    delete state;
}

namespace {

// The WGL extension entry points are process-wide (glad's globals): they are loaded once, with the
// first context that is current, and read under the same lock.
std::mutex sWglMutex;
bool sWglLoaded = false;

GLADapiproc loadFunction(void* opengl32, const char* name) {
    PROC proc = ::wglGetProcAddress(name);
    const auto value = reinterpret_cast<std::intptr_t>(proc);
    // Some drivers answer small values instead of null for names they do not know.
    if (value == 0 || value == 1 || value == 2 || value == 3 || value == -1)
        proc = ::GetProcAddress(static_cast<HMODULE>(opengl32), name);
    return reinterpret_cast<GLADapiproc>(proc);
}

int hint(const PuglView* view, PuglViewHint which, int dontCare) {
    const int value = view->hints[which];
    return value == PUGL_DONT_CARE ? dontCare : value;
}

BYTE bits(int value) {
    return static_cast<BYTE>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Whether two formats differ in nothing but their swap method.
bool sameApartFromSwap(const PIXELFORMATDESCRIPTOR& a, const PIXELFORMATDESCRIPTOR& b) {
    constexpr DWORD kSwapMethod = PFD_SWAP_COPY | PFD_SWAP_EXCHANGE;
    return (a.dwFlags & ~kSwapMethod) == (b.dwFlags & ~kSwapMethod) && a.iPixelType == b.iPixelType &&
           a.cColorBits == b.cColorBits && a.cRedBits == b.cRedBits && a.cRedShift == b.cRedShift &&
           a.cGreenBits == b.cGreenBits && a.cGreenShift == b.cGreenShift && a.cBlueBits == b.cBlueBits &&
           a.cBlueShift == b.cBlueShift && a.cAlphaBits == b.cAlphaBits && a.cAlphaShift == b.cAlphaShift &&
           a.cAccumBits == b.cAccumBits && a.cDepthBits == b.cDepthBits && a.cStencilBits == b.cStencilBits &&
           a.cAuxBuffers == b.cAuxBuffers && a.iLayerType == b.iLayerType;
}

// A double-buffered format like `format` (described in `chosen`) whose swap copies, where `format`
// itself does not: `format` and `chosen` become that one. Unchanged when the driver offers none.
void preferCopyingSwap(HDC dc, int& format, PIXELFORMATDESCRIPTOR& chosen) {
    if ((chosen.dwFlags & PFD_DOUBLEBUFFER) == 0 || (chosen.dwFlags & PFD_SWAP_COPY) != 0) return;
    const int count = ::DescribePixelFormat(dc, 1, sizeof chosen, nullptr);
    for (int candidate = 1; candidate <= count; ++candidate) {
        PIXELFORMATDESCRIPTOR other{};
        if (candidate == format || !::DescribePixelFormat(dc, candidate, sizeof other, &other)) continue;
        if ((other.dwFlags & PFD_SWAP_COPY) != 0 && sameApartFromSwap(other, chosen)) {
            format = candidate;
            chosen = other;
            return;
        }
    }
}

bool choosePixelFormat(PuglView* view, WglState& wgl) {
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    const int doubleBuffer = view->hints[PUGL_DOUBLE_BUFFER];
    if (doubleBuffer == PUGL_DONT_CARE)
        wanted.dwFlags |= PFD_DOUBLEBUFFER_DONTCARE;
    else if (doubleBuffer)
        wanted.dwFlags |= PFD_DOUBLEBUFFER;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cRedBits = bits(hint(view, PUGL_RED_BITS, 0));
    wanted.cGreenBits = bits(hint(view, PUGL_GREEN_BITS, 0));
    wanted.cBlueBits = bits(hint(view, PUGL_BLUE_BITS, 0));
    wanted.cColorBits = bits(wanted.cRedBits + wanted.cGreenBits + wanted.cBlueBits);
    wanted.cAlphaBits = bits(hint(view, PUGL_ALPHA_BITS, 0));
    wanted.cDepthBits = bits(hint(view, PUGL_DEPTH_BITS, 0));
    wanted.cStencilBits = bits(hint(view, PUGL_STENCIL_BITS, 0));
    wanted.iLayerType = PFD_MAIN_PLANE;
    int format = ::ChoosePixelFormat(view->dc, &wanted);
    if (format == 0) return false;
    PIXELFORMATDESCRIPTOR chosen{};
    if (!::DescribePixelFormat(view->dc, format, sizeof chosen, &chosen)) return false;
    preferCopyingSwap(view->dc, format, chosen);
    if (!::SetPixelFormat(view->dc, format, &chosen)) return false;
    wgl.doubleBuffer = (chosen.dwFlags & PFD_DOUBLEBUFFER) != 0;
    wgl.swapCopies = wgl.doubleBuffer && (chosen.dwFlags & PFD_SWAP_COPY) != 0;
    return true;
}

// A context of the hints' version and profile when the driver can make one, else the legacy context
// itself (the caller reads the version it got). Called with the legacy context current and sWglMutex
// held.
HGLRC versionedContext(PuglView* view, HGLRC legacy) {
    if (!GLAD_WGL_ARB_create_context || glad_wglCreateContextAttribsARB == nullptr) return legacy;
    int attributes[8];
    int n = 0;
    attributes[n++] = WGL_CONTEXT_MAJOR_VERSION_ARB;
    attributes[n++] = view->hints[PUGL_CONTEXT_VERSION_MAJOR];
    attributes[n++] = WGL_CONTEXT_MINOR_VERSION_ARB;
    attributes[n++] = view->hints[PUGL_CONTEXT_VERSION_MINOR];
    if (GLAD_WGL_ARB_create_context_profile) {
        attributes[n++] = WGL_CONTEXT_PROFILE_MASK_ARB;
        attributes[n++] = view->hints[PUGL_CONTEXT_PROFILE] == PUGL_OPENGL_CORE_PROFILE
                              ? WGL_CONTEXT_CORE_PROFILE_BIT_ARB
                              : WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB;
    }
    attributes[n] = 0;
    const HGLRC context = glad_wglCreateContextAttribsARB(view->dc, nullptr, attributes);
    if (context == nullptr) return legacy;
    ::wglMakeCurrent(view->dc, context);
    ::wglDeleteContext(legacy);
    return context;
}

} // namespace

PuglStatus glContextCreate(PuglView* view) {
    auto wgl = std::unique_ptr<WglState, WglStateDeleter>(new (std::nothrow) WglState);
    if (!wgl) return PUGL_NO_MEMORY;
    if (!choosePixelFormat(view, *wgl)) return PUGL_SET_FORMAT_FAILED;
    HMODULE opengl32 = ::GetModuleHandleW(L"opengl32.dll");

    std::lock_guard<std::mutex> lock(sWglMutex);
    const HGLRC legacy = ::wglCreateContext(view->dc);
    if (legacy == nullptr) return PUGL_CREATE_CONTEXT_FAILED;
    if (!::wglMakeCurrent(view->dc, legacy)) {
        ::wglDeleteContext(legacy);
        return PUGL_CREATE_CONTEXT_FAILED;
    }
    if (!sWglLoaded) sWglLoaded = gladLoadWGLUserPtr(view->dc, &loadFunction, opengl32) != 0;
    wgl->context = sWglLoaded ? versionedContext(view, legacy) : legacy;
    // A context whose version cannot be read leaves a partly loaded table; the caller finds that out
    // from the version string, as it does for a context that is too old.
    gladLoadGLContextUserPtr(&wgl->table, &loadFunction, opengl32);
    const int interval = view->hints[PUGL_SWAP_INTERVAL];
    if (interval != PUGL_DONT_CARE && interval >= 0 && sWglLoaded && GLAD_WGL_EXT_swap_control &&
        glad_wglSwapIntervalEXT != nullptr)
        glad_wglSwapIntervalEXT(interval);
    ::wglMakeCurrent(nullptr, nullptr);
    view->wgl = std::move(wgl);
    return PUGL_SUCCESS;
}

void glContextDestroy(PuglView* view) {
    if (!view->wgl) return;
    if (view->wgl->context != nullptr) {
        if (::wglGetCurrentContext() == view->wgl->context) ::wglMakeCurrent(nullptr, nullptr);
        ::wglDeleteContext(view->wgl->context);
    }
    view->wgl.reset();
}

PuglStatus glContextEnter(PuglView* view) {
    if (!view->wgl || view->wgl->context == nullptr || view->windowGone) return PUGL_FAILURE;
    return ::wglMakeCurrent(view->dc, view->wgl->context) ? PUGL_SUCCESS : PUGL_FAILURE;
}

PuglStatus glContextLeave(PuglView* view) {
    if (!view->wgl || view->wgl->context == nullptr) return PUGL_FAILURE;
    return ::wglMakeCurrent(nullptr, nullptr) ? PUGL_SUCCESS : PUGL_FAILURE;
}

PuglStatus glContextSwap(PuglView* view) {
    if (!view->wgl || view->wgl->context == nullptr || view->windowGone) return PUGL_FAILURE;
    if (view->wgl->doubleBuffer) ::SwapBuffers(view->dc);
    return PUGL_SUCCESS;
}

bool glContextBackBufferKept(const PuglView* view) {
    return view->wgl && view->wgl->context != nullptr && view->wgl->swapCopies;
}

GladGLContext* glContextTable(PuglView* view) {
    return view->wgl && view->wgl->context ? &view->wgl->table : nullptr;
}

} // namespace pugl_detail
