// An offscreen OpenGL context for pixel tests: Mesa's software renderer (OSMesa), loaded at run time,
// drawing into a memory buffer, with a glad function table loaded through OSMesaGetProcAddress.
#pragma once

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Mesa keeps a few objects of every context it has made current until the process ends; the leak
// checker of the sanitizer build is told to leave allocations made inside the renderer alone.
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libglapi.so\nleak:testing::internal::ThreadLocal\n";
}

// The leak checker can trip over the thread-local storage of the dynamically loaded renderer (it reads
// bogus dynamic TLS ranges and crashes), so it does not scan thread-local storage; nothing of the code
// under test lives there, only GoogleTest's per-thread trace stack, which is suppressed above.
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_options() {
    return "use_tls=0";
}

// Present only in the sanitizer build.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace nvgtest {

// The renderer's worker threads are torn down by its own exit handler, and the leak checker cannot stop
// threads that are ending; so the sanitizer build checks for leaks once the tests are done, while the
// threads are idle (which also skips the check at exit).
class LeakCheckBeforeExit : public ::testing::Environment {
public:
    void TearDown() override {
        if (&__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
    }
};

inline ::testing::Environment* const kLeakCheckBeforeExit =
    ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeExit);

} // namespace nvgtest

namespace nvgtest {

class OsMesaContext {
public:
    using Context = void*;
    using CreateContextExt = Context (*)(GLenum format, GLint depthBits, GLint stencilBits, GLint accumBits,
                                         Context share);
    using MakeCurrent = GLboolean (*)(Context ctx, void* buffer, GLenum type, GLsizei width, GLsizei height);
    using DestroyContext = void (*)(Context ctx);
    using GetProcAddress = GLADapiproc (*)(const char* name);

    OsMesaContext(int width, int height) : width_(width), height_(height) {
        lib_ = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (lib_ == nullptr) {
            error_ = std::string("dlopen libOSMesa.so.8: ") + dlerror();
            return;
        }
        auto create = reinterpret_cast<CreateContextExt>(dlsym(lib_, "OSMesaCreateContextExt"));
        makeCurrent_ = reinterpret_cast<MakeCurrent>(dlsym(lib_, "OSMesaMakeCurrent"));
        destroy_ = reinterpret_cast<DestroyContext>(dlsym(lib_, "OSMesaDestroyContext"));
        sGetProcAddress = reinterpret_cast<GetProcAddress>(dlsym(lib_, "OSMesaGetProcAddress"));
        if (create == nullptr || makeCurrent_ == nullptr || destroy_ == nullptr ||
            sGetProcAddress == nullptr) {
            error_ = "OSMesa entry points missing";
            return;
        }
        ctx_ = create(GL_RGBA, 0, 8, 0, nullptr);
        if (ctx_ == nullptr) {
            error_ = "OSMesaCreateContextExt failed";
            return;
        }
        pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
        if (!makeCurrent_(ctx_, pixels_.data(), GL_UNSIGNED_BYTE, width, height)) {
            error_ = "OSMesaMakeCurrent failed";
            return;
        }
        if (gladLoadGLContext(&gl_, &loader) == 0) {
            error_ = "glad could not load the OpenGL functions";
            return;
        }
        ok_ = true;
    }

    ~OsMesaContext() {
        if (ctx_ != nullptr) {
            makeCurrent_(nullptr, nullptr, 0, 0, 0);
            destroy_(ctx_);
        }
        // The library stays loaded: Mesa keeps process-wide state that does not survive an unload.
    }

    OsMesaContext(const OsMesaContext&) = delete;
    OsMesaContext& operator=(const OsMesaContext&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const GladGLContext* gl() const { return &gl_; }
    GladGLContext* mutableGl() { return &gl_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Clears colour (to an opaque colour) and stencil and sets the viewport to the whole buffer.
    void clear(uint8_t r = 0, uint8_t g = 0, uint8_t b = 0) {
        gl_.Viewport(0, 0, width_, height_);
        gl_.ClearColor(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                       static_cast<float>(b) / 255.0f, 1.0f);
        gl_.ClearStencil(0);
        gl_.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }

    void finish() { gl_.Finish(); }

    struct Pixel {
        int r, g, b, a;
    };

    // The pixel at column x and row y counted from the top (the buffer's first row is the bottom one).
    Pixel at(int x, int y) const {
        const size_t row = static_cast<size_t>(height_ - 1 - y);
        const uint8_t* p = &pixels_[(row * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

private:
    static GLADapiproc loader(const char* name) { return sGetProcAddress(name); }

    static inline GetProcAddress sGetProcAddress = nullptr;
    void* lib_ = nullptr;
    Context ctx_ = nullptr;
    MakeCurrent makeCurrent_ = nullptr;
    DestroyContext destroy_ = nullptr;
    GladGLContext gl_{};
    std::vector<uint8_t> pixels_;
    int width_, height_;
    bool ok_ = false;
    std::string error_;
};

} // namespace nvgtest
