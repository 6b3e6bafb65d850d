// A stand-in for Mesa's osmesa.dll, for the tests of the editor's software renderer on Windows only
// (never shipped): no Windows build of Mesa's off-screen renderer is packaged for the build machines.
// It offers the four entry points the editor loads and renders through the system's OpenGL
// (opengl32) instead: every context is a hidden window's OpenGL context drawing into a framebuffer
// object of the size made current, so that the editor's loading of the library, the switch of its
// function table, its read-back into its own buffer and its copy to the blit window all run for real.
// Rendering reaches the caller's buffer only through glReadPixels (which is how the editor reads every
// frame back), not by itself as Mesa's does.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Framebuffer objects (OpenGL 3.0 / ARB_framebuffer_object), looked up per context.
constexpr GLenum kFramebuffer = 0x8D40;
constexpr GLenum kRenderbuffer = 0x8D41;
constexpr GLenum kColorAttachment0 = 0x8CE0;
constexpr GLenum kDepthStencilAttachment = 0x821A;
constexpr GLenum kDepth24Stencil8 = 0x88F0;
constexpr GLenum kRgba8 = 0x8058;

using GenProc = void(WINAPI*)(GLsizei, GLuint*);
using BindProc = void(WINAPI*)(GLenum, GLuint);
using StorageProc = void(WINAPI*)(GLenum, GLenum, GLsizei, GLsizei);
using AttachProc = void(WINAPI*)(GLenum, GLenum, GLenum, GLuint);
using DeleteProc = void(WINAPI*)(GLsizei, const GLuint*);

struct Context {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC gl = nullptr;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    int width = 0;
    int height = 0;
    GenProc genFramebuffers = nullptr;
    BindProc bindFramebuffer = nullptr;
    GenProc genRenderbuffers = nullptr;
    BindProc bindRenderbuffer = nullptr;
    StorageProc renderbufferStorage = nullptr;
    AttachProc framebufferRenderbuffer = nullptr;
    DeleteProc deleteFramebuffers = nullptr;
    DeleteProc deleteRenderbuffers = nullptr;
};

thread_local Context* tCurrent = nullptr;

const wchar_t kWindowClass[] = L"TavixOsMesaStandIn";

HINSTANCE thisModule() {
    HMODULE module = nullptr;
    static const char anchor = 0;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&anchor), &module);
    return module;
}

template <class T>
T proc(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(::wglGetProcAddress(name)));
}

// Draws into the context's framebuffer object whenever the caller binds "the window" (0).
void WINAPI bindFramebufferMapped(GLenum target, GLuint framebuffer) {
    Context* c = tCurrent;
    if (c == nullptr || c->bindFramebuffer == nullptr) return;
    c->bindFramebuffer(target, framebuffer == 0 ? c->framebuffer : framebuffer);
}

bool sizeFramebuffer(Context& c, int width, int height) {
    if (c.framebuffer != 0 && c.width == width && c.height == height) return true;
    if (c.framebuffer == 0) {
        c.genFramebuffers(1, &c.framebuffer);
        c.genRenderbuffers(1, &c.colour);
        c.genRenderbuffers(1, &c.depthStencil);
    }
    c.bindRenderbuffer(kRenderbuffer, c.colour);
    c.renderbufferStorage(kRenderbuffer, kRgba8, width, height);
    c.bindRenderbuffer(kRenderbuffer, c.depthStencil);
    c.renderbufferStorage(kRenderbuffer, kDepth24Stencil8, width, height);
    c.bindFramebuffer(kFramebuffer, c.framebuffer);
    c.framebufferRenderbuffer(kFramebuffer, kColorAttachment0, kRenderbuffer, c.colour);
    c.framebufferRenderbuffer(kFramebuffer, kDepthStencilAttachment, kRenderbuffer, c.depthStencil);
    c.width = width;
    c.height = height;
    return true;
}

} // namespace

extern "C" {

__declspec(dllexport) void* OSMesaCreateContextExt(GLenum, GLint, GLint, GLint, void*) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = thisModule();
    wc.lpszClassName = kWindowClass;
    ::RegisterClassExW(&wc); // exists from the first context on
    auto* c = new (std::nothrow) Context;
    if (c == nullptr) return nullptr;
    c->window = ::CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    c->dc = c->window != nullptr ? ::GetDC(c->window) : nullptr;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    const int format = c->dc != nullptr ? ::ChoosePixelFormat(c->dc, &pfd) : 0;
    if (format == 0 || !::SetPixelFormat(c->dc, format, &pfd) ||
        (c->gl = ::wglCreateContext(c->dc)) == nullptr) {
        if (c->window != nullptr) ::DestroyWindow(c->window);
        delete c;
        return nullptr;
    }
    return c;
}

__declspec(dllexport) GLboolean
    OSMesaMakeCurrent(void* context, void* buffer, GLenum, GLsizei width, GLsizei height) {
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) {
        ::wglMakeCurrent(nullptr, nullptr);
        tCurrent = nullptr;
        return GL_TRUE;
    }
    if (buffer == nullptr || width <= 0 || height <= 0 || !::wglMakeCurrent(c->dc, c->gl)) return GL_FALSE;
    tCurrent = c;
    if (c->bindFramebuffer == nullptr) {
        c->genFramebuffers = proc<GenProc>("glGenFramebuffers");
        c->bindFramebuffer = proc<BindProc>("glBindFramebuffer");
        c->genRenderbuffers = proc<GenProc>("glGenRenderbuffers");
        c->bindRenderbuffer = proc<BindProc>("glBindRenderbuffer");
        c->renderbufferStorage = proc<StorageProc>("glRenderbufferStorage");
        c->framebufferRenderbuffer = proc<AttachProc>("glFramebufferRenderbuffer");
        c->deleteFramebuffers = proc<DeleteProc>("glDeleteFramebuffers");
        c->deleteRenderbuffers = proc<DeleteProc>("glDeleteRenderbuffers");
    }
    if (!c->genFramebuffers || !c->bindFramebuffer || !c->genRenderbuffers || !c->bindRenderbuffer ||
        !c->renderbufferStorage || !c->framebufferRenderbuffer)
        return GL_FALSE;
    return sizeFramebuffer(*c, width, height) ? GL_TRUE : GL_FALSE;
}

__declspec(dllexport) void OSMesaDestroyContext(void* context) {
    auto* c = static_cast<Context*>(context);
    if (c == nullptr) return;
    if (c->framebuffer != 0 && ::wglMakeCurrent(c->dc, c->gl)) {
        c->deleteFramebuffers(1, &c->framebuffer);
        const GLuint buffers[2] = {c->colour, c->depthStencil};
        c->deleteRenderbuffers(2, buffers);
    }
    if (::wglGetCurrentContext() == c->gl) ::wglMakeCurrent(nullptr, nullptr);
    if (tCurrent == c) tCurrent = nullptr;
    ::wglDeleteContext(c->gl);
    ::DestroyWindow(c->window);
    delete c;
}

__declspec(dllexport) void (*OSMesaGetProcAddress(const char* name))() {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "glBindFramebuffer") == 0 || std::strcmp(name, "glBindFramebufferEXT") == 0)
        return reinterpret_cast<void (*)()>(&bindFramebufferMapped);
    if (PROC p = ::wglGetProcAddress(name)) {
        const auto value = reinterpret_cast<std::intptr_t>(p);
        if (value != 1 && value != 2 && value != 3 && value != -1) return reinterpret_cast<void (*)()>(p);
    }
    return reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleW(L"opengl32.dll"), name));
}

} // extern "C"
