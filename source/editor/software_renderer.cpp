// The software renderer: when the view's OpenGL context is too old, the editor draws with Mesa's
// off-screen renderer into a memory buffer, reads every frame back and copies it into a child window
// of the view (class "Tavix_OSMesaBlit") that selects no input, so the view beneath keeps getting the
// pointer. The library is looked for beside the plug-in's module, then under its system name, and
// stays loaded for the life of the process. All of it runs on the editor thread.
#include <glad/gl.h>

#include "editor/tavix_ui.h"
#include "platform/nanovg/nanovg.h"
#include "platform/os/module_path.h"

namespace {

constexpr const char* kBlitWindowClass = "Tavix_OSMesaBlit";
constexpr int kInitialWidth = kEditorDesignWidth;
constexpr int kInitialHeight = kEditorDesignHeight;

// OpenGL entry points of the software context: the library's own exports first, then what
// OSMesaGetProcAddress knows.
GLADapiproc osmesaGladLoader(void* library, const char* name) {
    return reinterpret_cast<GLADapiproc>(static_cast<const platform::OsMesaLibrary*>(library)->lookup(name));
}

std::size_t bufferBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

} // namespace

TavixUI::SoftwareStart TavixUI::osmesaStart() {
    const platform::OsMesaLibrary* library = nullptr;
    switch (platform::loadOsMesa(platform::moduleFolder(), &library)) {
    case platform::OsMesaLoad::NotFound:
        return SoftwareStart::NotFound;
    case platform::OsMesaLoad::Unusable:
        return SoftwareStart::Failed;
    case platform::OsMesaLoad::Loaded:
        break;
    }

    osmesaPixels.assign(bufferBytes(kInitialWidth, kInitialHeight), 0);
    platform::OsMesaLibrary::Context context =
        library->createContextExt(platform::kOsMesaRgba, 24, 8, 0, nullptr);
    if (context == nullptr) context = library->createContextExt(platform::kOsMesaBgra, 24, 8, 0, nullptr);
    if (context == nullptr) {
        osmesaPixels.clear();
        return SoftwareStart::Failed;
    }
    auto table = std::make_unique<GladGLContext>();
    const bool current = library->makeCurrent(context, osmesaPixels.data(), platform::kOsMesaUnsignedByte,
                                              kInitialWidth, kInitialHeight) != 0;
    if (!current || gladLoadGLContextUserPtr(table.get(), &osmesaGladLoader,
                                             const_cast<platform::OsMesaLibrary*>(library)) == 0) {
        library->makeCurrent(nullptr, nullptr, 0, 0, 0);
        library->destroyContext(context);
        osmesaPixels.clear();
        return SoftwareStart::Failed;
    }

    osmesaLib = library;
    osmesaContext = context;
    osmesaMakeCurrent = library->makeCurrent;
    osmesaDestroyContext = library->destroyContext;
    osmesaGl = std::move(table);
    osmesaWidth = kInitialWidth;
    osmesaHeight = kInitialHeight;

    // Without a window the frames are rendered but not shown.
    void* display = world != nullptr ? puglGetNativeWorld(world) : nullptr;
    const PuglNativeView nativeView = view != nullptr ? puglGetNativeView(view) : 0;
    if (display != nullptr && nativeView != 0)
        osmesaBlitWindow.create(display, nativeView, kInitialWidth, kInitialHeight, kBlitWindowClass);
    return SoftwareStart::Started;
}

void TavixUI::osmesaPrimeFrame() {
    if (osmesaContext == nullptr || vg == nullptr || osmesaWidth <= 0 || osmesaHeight <= 0) return;
    osmesaMakeCurrentNow();
    const GladGLContext* gl = osmesaGl.get();
    const auto w = static_cast<float>(osmesaWidth);
    const auto h = static_cast<float>(osmesaHeight);
    gl->Viewport(0, 0, osmesaWidth, osmesaHeight);
    gl->ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->ClearStencil(0);
    gl->Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    nvgBeginFrame(vg, w, h, 1.0f);
    nvgBeginPath(vg);
    nvgRect(vg, 0.0f, 0.0f, w, h);
    nvgFillColor(vg, nvgRGBA(20, 20, 30, 255));
    nvgFill(vg);
    nvgEndFrame(vg);
    gl->ReadPixels(0, 0, osmesaWidth, osmesaHeight, GL_RGBA, GL_UNSIGNED_BYTE, osmesaPixels.data());
}

void TavixUI::osmesaFrameStep() {
    const int w = truncatedCanvasPixels(uiScale, kCanvasWidth);
    const int h = truncatedCanvasPixels(uiScale, kCanvasHeight);
    if (w != osmesaWidth || h != osmesaHeight) {
        osmesaPixels.assign(bufferBytes(w, h), 0);
        osmesaMakeCurrent(osmesaContext, osmesaPixels.data(), platform::kOsMesaUnsignedByte, w, h);
        osmesaWidth = w;
        osmesaHeight = h;
        if (osmesaBlitWindow.exists()) osmesaBlitWindow.resize(w, h);
        requestFrame();
    }
    float frameWidth = 0.0f, frameHeight = 0.0f;
    bool changed = false;
    // An unchanged frame is neither drawn, nor read back, nor copied.
    if (!prepareFrame(frameWidth, frameHeight, changed) || !changed) return;
    paintFrame(frameWidth, frameHeight);
}

void TavixUI::osmesaMakeCurrentNow() {
    if (osmesaContext == nullptr || osmesaWidth <= 0 || osmesaHeight <= 0) return;
    osmesaMakeCurrent(osmesaContext, osmesaPixels.data(), platform::kOsMesaUnsignedByte, osmesaWidth,
                      osmesaHeight);
}

void TavixUI::osmesaPresent(const FrameDamage& damage) {
    if (osmesaContext == nullptr || osmesaPixels.empty() || osmesaWidth <= 0 || osmesaHeight <= 0) return;
    const auto w = static_cast<float>(osmesaWidth), h = static_cast<float>(osmesaHeight);
    // Only the rectangles drawn are read back into the buffer (rows from the bottom, as the context
    // keeps them) and copied into the window.
    osmesaGl->PixelStorei(GL_PACK_ROW_LENGTH, osmesaWidth);
    bool presented = false;
    for (int i = 0; i < damage.count; ++i) {
        const PixelRect r = pixelRect(damage.rects[i], w, h);
        if (r.w <= 0 || r.h <= 0) continue;
        std::uint8_t* at =
            osmesaPixels.data() + (static_cast<std::size_t>(r.y) * static_cast<std::size_t>(osmesaWidth) +
                                   static_cast<std::size_t>(r.x)) *
                                      4;
        osmesaGl->ReadPixels(r.x, r.y, r.w, r.h, GL_RGBA, GL_UNSIGNED_BYTE, at);
        if (osmesaBlitWindow.exists())
            presented |= osmesaBlitWindow.present(osmesaPixels.data(), osmesaWidth, osmesaHeight,
                                                  {r.x, osmesaHeight - r.y - r.h, r.w, r.h});
    }
    osmesaGl->PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (presented) ++frameCounts.presented;
}

void TavixUI::osmesaRelease(bool viewAlive) {
    // The blit window lives inside the view: when the view is gone, so is it, and only our side of it
    // is released.
    osmesaBlitWindow.destroy(viewAlive);
    if (osmesaContext != nullptr) {
        osmesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        osmesaDestroyContext(osmesaContext);
        osmesaContext = nullptr;
    }
    // The library itself stays loaded: entry points taken from it may still be held elsewhere.
    osmesaLib = nullptr;
    osmesaGl.reset();
    osmesaPixels.clear();
    osmesaPixels.shrink_to_fit();
    osmesaWidth = 0;
    osmesaHeight = 0;
}
