#include "editor/tavix_ui.h"

#include <glad/gl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/editor_font.h"
#include "editor/tavix_ui_testing.h"
#include "platform/nanovg/nanovg_gl.h"
#include "platform/os/fonts.h"
#include "platform/os/module_path.h"

namespace {

// Set only by tests (tavix_ui_testing.h): nothing outside the process changes how an editor draws.
std::atomic<bool> sForceSoftwareRenderer{false};
std::atomic<void (*)(TavixUI*)> sLoopHook{nullptr};

constexpr auto kFramePeriod = std::chrono::nanoseconds(16'666'000);
constexpr long kMaxEventWaitUs = 16'667;
// How often an editor whose display is gone looks whether the host closed it.
constexpr auto kLostDisplayPoll = std::chrono::milliseconds(10);
constexpr auto kCloseTimeout = std::chrono::milliseconds(2000);
constexpr auto kOpenTimeout = std::chrono::milliseconds(2000);

PuglSpan toSpan(int value) {
    return static_cast<PuglSpan>(std::clamp(value, 1, 65535));
}

} // namespace

void TavixUITestForceSoftwareRenderer(bool force) {
    sForceSoftwareRenderer.store(force);
}

void TavixUITestSetLoopHook(void (*hook)(TavixUI*)) {
    sLoopHook.store(hook);
}

NVGcolor paletteColor(PaletteColor color, std::uint8_t alpha) {
    return nvgRGBA(color.r, color.g, color.b, alpha);
}

void TavixUIDeleter::operator()(TavixUI* ui) const noexcept {
    TavixUI::Dispose(ui);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle (host's main thread)

TavixUI::TavixUI() = default;

TavixUI::~TavixUI() {
    Close();
    // The thread frees the window, context and drawing resources itself; what is left is memory.
    osmesaPixels.clear();
    osmesaPixels.shrink_to_fit();
    dialogs.saveName.clear();
    dialogs.deleteName.clear();
    dialogs.renameText.clear();
}

bool TavixUI::Open(void* parent, int width, int height, EditorPlugin* owner) {
    if (running.load()) return true;
    if (uiThread.joinable()) {
        // A thread of an earlier opening that ended by itself.
        std::unique_lock<std::mutex> lock(lifecycleMutex);
        if (!threadEnded) return true;
        lock.unlock();
        uiThread.join();
    }
    plugin = owner;
    {
        std::lock_guard<std::mutex> lock(lifecycleMutex);
        threadEnded = false;
        viewRealized = false;
    }
    running.store(true);
    try {
        uiThread = std::thread(&TavixUI::UIThreadFunc, this, InitData{parent, width, height});
    } catch (...) {
        // No thread: the editor stays closed.
        running.store(false);
        return false;
    }
    // The view is made at once; a thread that is slow about it counts as opened.
    std::unique_lock<std::mutex> lock(lifecycleMutex);
    lifecycleWait.wait(lock, kOpenTimeout, [this] { return viewRealized || threadEnded; });
    return !threadEnded;
}

bool TavixUI::Close() {
    running.exchange(false);
    if (!uiThread.joinable()) return true;
    {
        std::unique_lock<std::mutex> lock(lifecycleMutex);
        if (!lifecycleWait.wait(lock, kCloseTimeout, [this] { return threadEnded; })) return false;
    }
    uiThread.join();
    return true;
}

void TavixUI::Dispose(TavixUI* ui) noexcept {
    if (ui == nullptr) return;
    if (ui->Close()) {
        delete ui;
        return;
    }
    ui->abandon();
}

void TavixUI::abandon() {
    {
        // Waits for the frame or event the thread may be in the middle of.
        std::lock_guard<std::mutex> lock(pluginMutex);
        plugin = nullptr;
    }
    std::unique_lock<std::mutex> lock(lifecycleMutex);
    if (threadEnded) {
        lock.unlock();
        uiThread.join();
        delete this;
        return;
    }
    orphaned = true;
    // The thread runs on in this module's code: the host must not be able to unload it under it.
    platform::keepModuleLoaded();
    uiThread.detach();
}

void TavixUI::reportRealized() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    viewRealized = true;
    lifecycleWait.notify();
}

void TavixUI::threadFinished() {
    std::unique_lock<std::mutex> lock(lifecycleMutex);
    threadEnded = true;
    if (orphaned) {
        lock.unlock();
        delete this;
        return;
    }
    lifecycleWait.notify();
}

// ---------------------------------------------------------------------------------------------------
// The editor thread

void TavixUI::UIThreadFunc(InitData init) {
    pthread_setname_np(pthread_self(), "Tavix editor");
    try {
        runThread(init);
    } catch (...) {
        // Nothing may leave the thread; whatever was built is released below as far as it can be.
        try {
            exitSequence();
        } catch (...) {
        }
    }
    running.store(false);
    threadFinished(); // may delete this
}

void TavixUI::runThread(const InitData& init) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    if (world == nullptr) return;
    puglSetWorldString(world, PUGL_CLASS_NAME, "Tavix");

    view = puglNewView(world);
    if (view == nullptr) {
        puglFreeWorld(world);
        world = nullptr;
        return;
    }
    puglSetHandle(view, this);
    puglSetEventFunc(view, &TavixUI_onEvent);
    puglSetBackend(view, puglGlBackend());
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MAJOR, 2);
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MINOR, 1);
    puglSetViewHint(view, PUGL_CONTEXT_PROFILE, PUGL_OPENGL_COMPATIBILITY_PROFILE);
    puglSetViewHint(view, PUGL_DOUBLE_BUFFER, PUGL_TRUE);
    puglSetViewHint(view, PUGL_STENCIL_BITS, 8);
    parentWindow = init.parent;
    puglSetParent(view, reinterpret_cast<PuglNativeView>(init.parent));
    puglSetSizeHint(view, PUGL_DEFAULT_SIZE, toSpan(init.width), toSpan(init.height));
    puglSetPositionHint(view, PUGL_DEFAULT_POSITION, 0, 0);

    if (puglRealize(view) != PUGL_SUCCESS) {
        puglFreeView(view);
        view = nullptr;
        puglFreeWorld(world);
        world = nullptr;
        return;
    }
    puglShow(view, PUGL_SHOW_PASSIVE);
    reportRealized();

    if (!frameLoop()) {
        // The display is gone and this editor with it. Its connection is closed only when the host
        // closes the editor: the process may be ending on another thread just now (the host's own
        // connection is lost too), and that thread's teardown visits every display the GL library has
        // seen; closing ours under it would pull the display away from it. Until then the thread makes
        // no more calls on the connection.
        while (running.load())
            std::this_thread::sleep_for(kLostDisplayPoll);
    }
    {
        // The editor goes: the gestures it holds end (a drag the window closed under included).
        std::lock_guard<std::mutex> lock(pluginMutex);
        endEditGestures();
    }
    exitSequence();
}

bool TavixUI::frameLoop() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now();
    while (running.load()) {
        if (auto hook = sLoopHook.load()) hook(this);
        long waitUs;
        const Clock::time_point now = Clock::now();
        if (deadline - now < std::chrono::microseconds(1)) {
            runFrame();
            deadline = Clock::now() + kFramePeriod;
            waitUs = 16'666;
        } else {
            waitUs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count());
        }
        if (!running.load()) break;
        const double timeout = static_cast<double>(std::min(waitUs, kMaxEventWaitUs)) * 1e-6;
        if (puglUpdate(world, timeout) == PUGL_BACKEND_FAILED) return false; // the connection is gone
        followParentWindow(true);
    }
    return true;
}

void TavixUI::runFrame() {
    {
        std::lock_guard<std::mutex> lock(pluginMutex);
        if (plugin != nullptr) pollAndSyncSHM();
        endRestingWheelBurst();
    }

    // Hidden at the host's request: the window goes (the software renderer's with it), nothing is drawn.
    if (hiddenRequested.load(std::memory_order_relaxed)) {
        if (puglGetVisible(view)) {
            puglHide(view);
            osmesaBlitWindow.setShown(false);
        }
        return;
    }
    // Only the view itself is shown: the host's windows are the host's business.
    if (!puglGetVisible(view)) {
        puglShow(view, PUGL_SHOW_PASSIVE);
        osmesaBlitWindow.setShown(true);
        requestFrame();
    }

    if (osmesaContext != nullptr) {
        osmesaFrameStep();
        return;
    }
    followParentWindow(false);
    float frameWidth = 0.0f, frameHeight = 0.0f;
    bool changed = false;
    // An unchanged frame costs nothing more: no drawing, no swap.
    if (!prepareFrame(frameWidth, frameHeight, changed) || !changed) return;
    // The context stays current on this thread from one frame to the next: binding it costs a round
    // trip to the server.
    if (puglEnterContext(view) != PUGL_SUCCESS) return;
    paintFrame(frameWidth, frameHeight);
    if (puglGetNativeView(view) != 0) {
        puglSwapBuffers(view);
        ++frameCounts.presented;
    }
}

void TavixUI::followParentWindow(bool setScale) {
    if (gripResizing || view == nullptr || parentWindow == nullptr) return;
    if (puglGetNativeView(view) == 0) return;
    const PuglArea parent = puglGetParentSize(view);
    if (parent.width == 0 || parent.height == 0) return;
    const PuglArea current = puglGetSizeHint(view, PUGL_CURRENT_SIZE);
    if (current.width == parent.width && current.height == parent.height) return;
    puglSetSizeHint(view, PUGL_CURRENT_SIZE, parent.width, parent.height);
    if (setScale)
        uiScale = scaleForWindow(static_cast<float>(parent.width), static_cast<float>(parent.height));
}

void TavixUI::exitSequence() {
    // Events still waiting are handled; the server returns the keyboard focus to the parent when the
    // view goes away.
    if (world != nullptr && view != nullptr) puglUpdate(world, 0.0);
    const bool viewAlive = view != nullptr && puglGetNativeView(view) != 0;
    if (view != nullptr) {
        // Also when the host destroyed the window already: the window layer then only forgets it.
        puglUnrealize(view);
    }
    osmesaRelease(viewAlive);
    if (view != nullptr) {
        puglFreeView(view);
        view = nullptr;
    }
    if (world != nullptr) {
        puglFreeWorld(world);
        world = nullptr;
    }
}

const GladGLContext* TavixUI::currentGl() {
    if (osmesaContext != nullptr) return osmesaGl.get();
    return puglGetGladContext(view);
}

// ---------------------------------------------------------------------------------------------------
// Rendering context

void TavixUI::onRealize() {
    GladGLContext* desktop = puglGetGladContext(view);
    if (desktop == nullptr) return; // no OpenGL at all: a blank editor

    bool needSoftware = sForceSoftwareRenderer.load();
    if (!needSoftware) {
        const char* version = desktop->GetString != nullptr
                                  ? reinterpret_cast<const char*>(desktop->GetString(GL_VERSION))
                                  : nullptr;
        int major = 0, minor = 0;
        needSoftware = version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major < 2;
    }

    const GladGLContext* gl = desktop;
    if (needSoftware) {
        // The software context must not be current on this thread together with the view's own.
        puglLeaveContext(view);
        switch (osmesaStart()) {
        case SoftwareStart::NotFound:
            return; // blank for the editor's whole life
        case SoftwareStart::Failed:
            // On with the view's own context; the drawing layer refuses a table it cannot draw with.
            puglEnterContext(view);
            break;
        case SoftwareStart::Started:
            gl = osmesaGl.get();
            break;
        }
    }

    vg = nvgCreateGL2(gl, NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    if (vg == nullptr) return;

    font = createEditorFont(vg, platform::sansFontFile());

    const int image =
        nvgCreateImageMem(vg, NVG_IMAGE_PREMULTIPLIED, kLogoXPng, static_cast<int>(kLogoXPngSize));
    logoImage = image > 0 ? image : -1;

    if (osmesaContext != nullptr) osmesaPrimeFrame();
}

void TavixUI::onUnrealize() {
    if (osmesaContext != nullptr) {
        puglLeaveContext(view);
        osmesaMakeCurrentNow();
    }
    if (vg != nullptr) {
        if (logoImage >= 0) nvgDeleteImage(vg, logoImage);
        logoImage = -1;
        nvgDeleteGL2(vg);
        vg = nullptr;
    }
    font = -1;
}

void TavixUI::updateScaleForExpose(float width, float height) {
    const float target = scaleForWindow(width, height);
    float scale = uiScale;
    bool savedSizeApplied = false;
    if (!initialSizeApplied && plugin != nullptr) {
        initialSizeApplied = true;
        int savedWidth = 0, savedHeight = 0;
        plugin->GetSavedEditorSize(savedWidth, savedHeight);
        float saved = 0.0f;
        if (savedSizeScale(savedWidth, savedHeight, saved)) {
            scale = saved;
            savedSizeApplied = true;
            if (width > 0.0f) {
                const int pw = roundedCanvasPixels(scale, kCanvasWidth);
                const int ph = roundedCanvasPixels(scale, kCanvasHeight);
                if (std::abs(pw - static_cast<int>(width)) > 4 ||
                    std::abs(ph - static_cast<int>(height)) > 4) {
                    if (view != nullptr) puglSetSizeHint(view, PUGL_CURRENT_SIZE, toSpan(pw), toSpan(ph));
                    plugin->EditorResizeFromUI(pw, ph, true);
                }
            }
        }
    }
    if (!savedSizeApplied && !gripResizing) scale = easeUIScale(scale, target);
    uiScale = scale;
}

double TavixUI::frameTime() const {
    if (world != nullptr) return puglGetTime(world);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - createdAt).count();
}

void TavixUI::onExpose() {
    float frameWidth = 0.0f, frameHeight = 0.0f;
    bool changed = false;
    if (!prepareFrame(frameWidth, frameHeight, changed)) return;
    paintFrame(frameWidth, frameHeight);
}

bool TavixUI::prepareFrame(float& frameWidth, float& frameHeight, bool& changed) {
    changed = false;
    // Without any font the frame is drawn all the same: its text is left out, not the editor.
    if (vg == nullptr || !running.load()) return false;

    const PuglArea size = puglGetSizeHint(view, PUGL_CURRENT_SIZE);
    const double systemScale = puglGetScaleFactor(view);
    const float width =
        size.width != 0 ? static_cast<float>(size.width) : static_cast<float>(systemScale * kCanvasWidth);
    const float height =
        size.height != 0 ? static_cast<float>(size.height) : static_cast<float>(systemScale * kCanvasHeight);
    {
        std::lock_guard<std::mutex> lock(pluginMutex);
        updateScaleForExpose(width, height);
    }

    // The software renderer draws into its buffer, which it copies to the window as it is.
    frameWidth = width;
    frameHeight = height;
    if (osmesaContext != nullptr) {
        frameWidth = static_cast<float>(osmesaWidth);
        frameHeight = static_cast<float>(osmesaHeight);
    }
    offsetX = canvasOffset(frameWidth, uiScale, kCanvasWidth);
    offsetY = canvasOffset(frameHeight, uiScale, kCanvasHeight);
    {
        std::lock_guard<std::mutex> lock(pluginMutex);
        buildFrameViews(*this, frameTime(), frameViews);
    }
    ++frameCounts.built;
    changed = frameRequested || frameChanged(frameWidth, frameHeight);
    return true;
}

bool TavixUI::frameChanged(float frameWidth, float frameHeight) const {
    const DrawnGeometry geometry{true, frameWidth, frameHeight, uiScale, offsetX, offsetY};
    if (!(drawnGeometry == geometry)) return true;
    return !sameFramePicture(drawnViews, frameViews, kFrameTolerancePixels / uiScale);
}

void TavixUI::paintFrame(float frameWidth, float frameHeight) {
    if (osmesaContext != nullptr) osmesaMakeCurrentNow();
    const GladGLContext* gl = currentGl();
    if (gl == nullptr || vg == nullptr) return;

    // The last frame is still in the buffer (the software renderer's own buffer, or a back buffer that
    // a swap leaves as it was): only what changed is drawn again, over the kept layer. Anything else
    // (the first frame, another size, a layer out of date, a frame asked for) is drawn whole.
    const DrawnGeometry geometry{true, frameWidth, frameHeight, uiScale, offsetX, offsetY};
    const bool bufferKept = osmesaContext != nullptr || puglGetBackBufferKept(view);
    const bool partial =
        bufferKept && !frameRequested && drawnGeometry == geometry && layerCurrent(frameWidth, frameHeight);
    FrameDamage damage;
    if (partial) {
        damage = frameDamage(drawnViews, frameViews, kFrameTolerancePixels / uiScale);
    } else {
        damage.count = 1;
        damage.rects[0] = {-offsetX, -offsetY, frameWidth / uiScale, frameHeight / uiScale};
    }

    gl->Viewport(0, 0, static_cast<GLsizei>(frameWidth), static_cast<GLsizei>(frameHeight));
    drawFrame(frameWidth, frameHeight, partial ? &damage : nullptr);

    if (osmesaContext != nullptr) osmesaPresent(damage);
}

void TavixUI::renderFrame(float frameWidth, float frameHeight) {
    if (vg == nullptr) return;
    offsetX = canvasOffset(frameWidth, uiScale, kCanvasWidth);
    offsetY = canvasOffset(frameHeight, uiScale, kCanvasHeight);
    {
        std::lock_guard<std::mutex> lock(pluginMutex);
        buildFrameViews(*this, frameTime(), frameViews);
    }
    drawFrame(frameWidth, frameHeight, nullptr);
}

bool TavixUI::layerCurrent(float frameWidth, float frameHeight) const {
    const DrawnGeometry geometry{true, frameWidth, frameHeight, uiScale, offsetX, offsetY};
    return layer.context == vg && layer.image != 0 && layer.valid && layer.geometry == geometry &&
           layer.key == frameLayerKey(frameViews);
}

TavixUI::PixelRect TavixUI::pixelRect(CanvasRect r, float frameWidth, float frameHeight) const {
    // Whole pixels that hold the rectangle, one more on each side for antialiased edges; rows from the
    // bottom.
    const float x0 = std::floor((r.x + offsetX) * uiScale) - 1.0f;
    const float x1 = std::ceil((r.x + r.w + offsetX) * uiScale) + 1.0f;
    const float y0 = std::floor((r.y + offsetY) * uiScale) - 1.0f;
    const float y1 = std::ceil((r.y + r.h + offsetY) * uiScale) + 1.0f;
    const int left = static_cast<int>(std::clamp(x0, 0.0f, frameWidth));
    const int right = static_cast<int>(std::clamp(x1, 0.0f, frameWidth));
    const int top = static_cast<int>(std::clamp(y0, 0.0f, frameHeight));
    const int bottom = static_cast<int>(std::clamp(y1, 0.0f, frameHeight));
    return {left, static_cast<int>(frameHeight) - bottom, right - left, bottom - top};
}

void TavixUI::drawLayerImage(float frameWidth, float frameHeight, PixelRect pixels) {
    if (nvgCopyImageToFramebuffer(vg, layer.image, pixels.x, pixels.y, pixels.w, pixels.h)) return;
    // Without framebuffer objects the image is drawn, pixel for pixel (its rows are kept bottom first),
    // over the whole frame and within the clip.
    const float unitsWide = frameWidth / uiScale, unitsHigh = frameHeight / uiScale;
    nvgBeginFrame(vg, unitsWide, unitsHigh, uiScale);
    nvgBeginPath(vg);
    nvgRect(vg, -1.0f, -1.0f, unitsWide + 2.0f, unitsHigh + 2.0f);
    nvgFillPaint(vg, nvgImagePattern(vg, 0.0f, unitsHigh, unitsWide, -unitsHigh, 0.0f, layer.image, 1.0f));
    nvgFill(vg);
    nvgEndFrame(vg);
}

void TavixUI::drawFrame(float frameWidth, float frameHeight, const FrameDamage* damage) {
    if (vg == nullptr) return;
    const GladGLContext* gl = currentGl();
    const float unitsWide = frameWidth / uiScale, unitsHigh = frameHeight / uiScale;
    const int pixelsWide = static_cast<int>(frameWidth), pixelsHigh = static_cast<int>(frameHeight);
    const DrawnGeometry geometry{true, frameWidth, frameHeight, uiScale, offsetX, offsetY};
    auto clear = [&](GLbitfield buffers) {
        if (gl == nullptr) return;
        gl->ClearColor(kColorBackgroundTop.r / 255.0f, kColorBackgroundTop.g / 255.0f,
                       kColorBackgroundTop.b / 255.0f, 1.0f);
        gl->ClearStencil(0);
        gl->ClearDepth(1.0);
        gl->Clear(buffers);
    };
    // Depth and stencil are cleared together: a software rasteriser clears a combined buffer in one
    // sweep, but a part of it by reading and writing every pixel.
    constexpr GLbitfield kDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

    if (damage != nullptr) {
        // Parts of the frame: each rectangle as the whole frame would draw it there.
        for (int i = 0; i < damage->count; ++i) {
            const PixelRect pixels = pixelRect(damage->rects[i], frameWidth, frameHeight);
            if (pixels.w <= 0 || pixels.h <= 0) continue;
            nvgClipFramebuffer(vg, pixels.x, pixels.y, pixels.w, pixels.h);
            if (gl != nullptr) {
                gl->Enable(GL_SCISSOR_TEST);
                gl->Scissor(pixels.x, pixels.y, pixels.w, pixels.h);
                clear(kDepthStencil);
                gl->Disable(GL_SCISSOR_TEST);
            }
            drawLayerImage(frameWidth, frameHeight, pixels);
            // Every area that reaches into the pixels drawn again, which go up to two pixels beyond
            // the rectangle.
            const CanvasRect& r = damage->rects[i];
            const float margin = 2.0f / uiScale;
            const CanvasRect reach{r.x - margin, r.y - margin, r.w + 2.0f * margin, r.h + 2.0f * margin};
            nvgBeginFrame(vg, unitsWide, unitsHigh, uiScale);
            nvgTranslate(vg, offsetX, offsetY);
            drawFrameContent(vg, font, frameViews, &reach);
            nvgEndFrame(vg);
        }
        nvgClipFramebuffer(vg, 0, 0, 0, 0);
        ++frameCounts.drawnInParts;
    } else {
        if (layer.context != vg) layer = Layer{vg};
        bool keepLayer = !layer.unsupported && pixelsWide > 0 && pixelsHigh > 0;
        if (keepLayer && (layer.image == 0 || layer.width != pixelsWide || layer.height != pixelsHigh)) {
            if (layer.image != 0) nvgDeleteImage(vg, layer.image);
            layer.image = nvgCreateImageRGBA(vg, pixelsWide, pixelsHigh,
                                             NVG_IMAGE_NEAREST | NVG_IMAGE_PREMULTIPLIED, nullptr);
            layer.width = pixelsWide;
            layer.height = pixelsHigh;
            layer.valid = false;
            // A context that draws no pixels (a recording) cannot keep what it drew.
            if (layer.image == 0 || !nvgCopyFramebufferToImage(vg, layer.image, 0, 0, 0, 0)) {
                if (layer.image != 0) nvgDeleteImage(vg, layer.image);
                layer.image = 0;
                layer.unsupported = true;
                keepLayer = false;
            }
        }

        if (!keepLayer) {
            clear(GL_COLOR_BUFFER_BIT | kDepthStencil);
            nvgBeginFrame(vg, unitsWide, unitsHigh, uiScale);
            nvgTranslate(vg, offsetX, offsetY);
            drawFrameViews(vg, font, frameViews);
            nvgEndFrame(vg);
        } else {
            if (layerCurrent(frameWidth, frameHeight)) {
                // The kept layer covers every pixel: the colour needs no clearing.
                clear(kDepthStencil);
                drawLayerImage(frameWidth, frameHeight, {0, 0, pixelsWide, pixelsHigh});
            } else {
                // The layer is drawn into the cleared frame and kept from there.
                clear(GL_COLOR_BUFFER_BIT | kDepthStencil);
                nvgBeginFrame(vg, unitsWide, unitsHigh, uiScale);
                nvgTranslate(vg, offsetX, offsetY);
                drawFrameLayer(vg, font, frameViews);
                nvgEndFrame(vg);
                layer.valid = nvgCopyFramebufferToImage(vg, layer.image, 0, 0, pixelsWide, pixelsHigh);
                layer.geometry = geometry;
                layer.key = frameLayerKey(frameViews);
            }
            nvgBeginFrame(vg, unitsWide, unitsHigh, uiScale);
            nvgTranslate(vg, offsetX, offsetY);
            drawFrameContent(vg, font, frameViews);
            nvgEndFrame(vg);
        }
    }

    drawnViews = frameViews;
    drawnGeometry = geometry;
    frameRequested = false;
    ++frameCounts.drawn;
}

// ---------------------------------------------------------------------------------------------------

PuglStatus TavixUI_onEvent(PuglView* view, const PuglEvent* event) {
    auto* ui = static_cast<TavixUI*>(puglGetHandle(view));
    if (ui == nullptr || event == nullptr) return PUGL_FAILURE;
    try {
        switch (event->type) {
        case PUGL_REALIZE:
            ui->onRealize();
            break;
        case PUGL_UNREALIZE:
            ui->onUnrealize();
            break;
        case PUGL_EXPOSE:
            // The window layer swaps the buffers after the handler: the frame is drawn whatever it
            // shows. The software renderer draws from the frame loop only (an expose from the window
            // layer comes inside the view's own context): the next pass draws.
            if (ui->osmesaContext == nullptr) {
                ui->onExpose();
                ++ui->frameCounts.presented;
            } else {
                ui->requestFrame();
            }
            break;
        case PUGL_CONFIGURE:
            ui->requestFrame();
            break;
        case PUGL_BUTTON_PRESS: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onButtonPress(event->button);
            ui->requestFrame();
            break;
        }
        case PUGL_BUTTON_RELEASE: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onButtonRelease(event->button);
            ui->requestFrame();
            break;
        }
        case PUGL_MOTION: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onMotion(event->motion);
            ui->requestFrame();
            break;
        }
        case PUGL_POINTER_OUT: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onPointerOut(event->crossing);
            ui->requestFrame();
            break;
        }
        case PUGL_SCROLL: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onScroll(event->scroll);
            ui->requestFrame();
            break;
        }
        case PUGL_KEY_PRESS:
        case PUGL_KEY_RELEASE: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onKey(event->key, event->type == PUGL_KEY_PRESS);
            ui->requestFrame();
            break;
        }
        case PUGL_TEXT: {
            std::lock_guard<std::mutex> lock(ui->pluginMutex);
            ui->onText(event->text);
            ui->requestFrame();
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // An event never ends the editor.
    }
    return PUGL_SUCCESS;
}
