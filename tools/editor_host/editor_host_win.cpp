/*
 * Implements the host window, the CLAP and VST3 back ends of PluginEditor, and GDI pixel reads.
 * Each back end records what the plug-in sends (values, edits, resize requests) in vectors guarded
 * by a mutex, because those callbacks may come from other threads. The readers copy those vectors
 * out under the same lock. The CLAP side only sets flags from its callbacks and does the work in
 * idle(), so pumpUntil with the editor's idle as its callback is what drives it. HostWindow finds
 * its object through GWLP_USERDATA, set while the window is being made.
 */
#include "editor_host/editor_host.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "host/clap_host.h"
#include "host/vst3_host.h"
#include "platform/clap/clap_abi.h"
#include "platform/vst3/vst3_abi.h"

namespace tavix::editorhost {

namespace {

constexpr wchar_t kHostWindowClass[] = L"TavixEditorHostWindow";

// Finds a module that is already loaded in this process; GetModuleHandleW loads nothing and
// returns null for a path not loaded. The first conversion, with a null buffer and -1 as length,
// returns the size needed including the terminator; a result of zero or less means the path is not
// valid UTF-8.
HMODULE loadedModule(const std::string& path) {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return nullptr;
    // The string also holds the terminator written by the second conversion; c_str() stops at the
    // first one.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
    return ::GetModuleHandleW(wide.c_str());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs every message waiting for this thread's windows (and its thread timers).
void pumpMessages() {
    MSG message;
    // A null window takes the messages of every window of this thread and the thread's own
    // messages, such as thread timers; PeekMessageW does not wait, so this returns once the queue
    // is empty.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// ---------------------------------------------------------------------------------------------------
// CLAP

// The host sends the plug-in no events.
const clap_input_events kNoInput{
    nullptr, [](const clap_input_events*) { return uint32_t{0}; },
    [](const clap_input_events*, uint32_t) -> const clap_event_header* { return nullptr; }};

// A CLAP plug-in driven as a host would drive it: plug-in callbacks only record or set flags, and
// idle() acts on them on the main thread.
class ClapEditor final : public PluginEditor {
public:
    // The host tables are filled before create_plugin because the plug-in gets &mHost there.
    // host_data = this lets the captureless lambdas, used as C function pointers, find this object
    // through of().
    explicit ClapEditor(const std::string& path) : mModule(path) {
        mHost.clap_version = CLAP_VERSION;
        mHost.host_data = this;
        mHost.name = "tavix-editor-host";
        mHost.vendor = "VornAudio";
        mHost.url = "";
        mHost.version = "1";
        // Offers only the gui, state and params host extensions; any other id, and a null id, gets
        // null.
        mHost.get_extension = [](const clap_host* h, const char* id) -> const void* {
            auto* self = of(h);
            if (id == nullptr) return nullptr;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->mHostGui;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->mHostState;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->mHostParams;
            return nullptr;
        };
        mHost.request_restart = [](const clap_host*) {};
        mHost.request_process = [](const clap_host*) {};
        // Only sets the atomic flag; idle() calls on_main_thread once, however many requests came
        // in before it.
        mHost.request_callback = [](const clap_host* h) { of(h)->mCallbackPending = true; };
        mHostGui.resize_hints_changed = [](const clap_host*) {};
        // Granted: the host resizes its window and sets the gui's size (in idle, on its main thread).
        mHostGui.request_resize = [](const clap_host* h, uint32_t width, uint32_t height) {
            // Every request is recorded for resizeRequests(); only the last one is applied, in
            // idle(). The request is granted before the window is resized.
            std::lock_guard<std::mutex> lock(of(h)->mMutex);
            of(h)->mResizes.emplace_back(static_cast<int>(width), static_cast<int>(height));
            of(h)->mResizePending = true;
            return true;
        };
        mHostGui.request_show = [](const clap_host*) { return true; };
        mHostGui.request_hide = [](const clap_host*) { return true; };
        mHostGui.closed = [](const clap_host*, bool) {};
        mHostState.mark_dirty = [](const clap_host*) {};
        mHostParams.rescan = [](const clap_host*, clap_param_rescan_flags) {};
        mHostParams.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {};
        // The flush runs in idle(), and only while the plug-in is not active.
        mHostParams.request_flush = [](const clap_host* h) { of(h)->mFlushPending = true; };

        const clap_plugin_factory* factory = mModule.factory();
        mPlugin = factory->create_plugin(factory, &mHost, mModule.descriptor()->id);
        if (mPlugin == nullptr || !mPlugin->init(mPlugin))
            throw std::runtime_error("the CLAP plug-in was not made");
        // Both the gui and the params extensions are needed; without either of them the
        // constructor throws.
        mGui = static_cast<const clap_plugin_gui*>(mPlugin->get_extension(mPlugin, CLAP_EXT_GUI));
        mParams = static_cast<const clap_plugin_params*>(mPlugin->get_extension(mPlugin, CLAP_EXT_PARAMS));
        if (mGui == nullptr || mParams == nullptr)
            throw std::runtime_error("the CLAP plug-in has no gui or params");
    }
    // The gui is destroyed before deactivation; idle() then handles a callback or flush still
    // pending before the plug-in is destroyed.
    ~ClapEditor() override {
        close();
        deactivate();
        idle();
        mPlugin->destroy(mPlugin);
    }

    // An open gui is closed first. The gui is sized to the parent's client area before it is
    // parented, so a client area of 800 x 600 gives set_size(800, 600). mOpen is set right after
    // create, so close() destroys the gui even if set_parent or show fails.
    bool open(HWND parent) override {
        if (mOpen) close();
        if (!mGui->is_api_supported(mPlugin, CLAP_WINDOW_API_WIN32, false)) return false;
        if (!mGui->create(mPlugin, CLAP_WINDOW_API_WIN32, false)) return false;
        mOpen = true;
        RECT client{};
        ::GetClientRect(parent, &client);
        mGui->set_size(mPlugin, static_cast<uint32_t>(client.right), static_cast<uint32_t>(client.bottom));
        clap_window window{};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = parent;
        mParent = parent;
        if (!mGui->set_parent(mPlugin, &window)) return false;
        return mGui->show(mPlugin);
    }
    void close() override {
        if (!mOpen) return;
        mGui->destroy(mPlugin);
        mOpen = false;
    }
    bool isOpen() const override { return mOpen; }
    bool setSize(int width, int height) override {
        return mGui->set_size(mPlugin, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    }

    double paramValue(unsigned id) override {
        // Stays NaN unless get_value writes a value, so a caller can test the result with
        // std::isnan.
        double value = std::nan("");
        mParams->get_value(mPlugin, id, &value);
        return value;
    }
    // Any recorded value event within 1e-6 of `value` counts, in whatever order it came: with 0.5
    // recorded, 0.5000004 matches and 0.501 does not.
    bool hostSawValue(unsigned id, double value) const override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (const auto& [param, v] : mValues)
            if (param == id && std::fabs(v - value) < 1e-6) return true;
        return false;
    }
    std::vector<std::pair<int, int>> resizeRequests() const override {
        std::lock_guard<std::mutex> lock(mMutex);
        // Returns a copy made under the lock, so the caller never reads while request_resize
        // appends.
        return mResizes;
    }
    HMODULE module() const override { return loadedModule(mModule.path()); }
    // The callback flag is exchanged before on_main_thread runs, so a request made during that
    // call is kept for the next idle().
    void idle() override {
        if (mCallbackPending.exchange(false)) mPlugin->on_main_thread(mPlugin);
        std::pair<int, int> resize{0, 0};
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Only the last request is applied; the pending flag is cleared under the same lock as
            // the one request_resize sets it under. A pair of 0 means nothing is pending.
            if (mResizePending && !mResizes.empty()) resize = mResizes.back();
            mResizePending = false;
        }
        // For a frameless popup such as HostWindow's, the window size is also its client size, so
        // the gui's set_size matches the parent's new client area.
        if (resize.first > 0 && mOpen && mParent != nullptr) {
            ::SetWindowPos(mParent, nullptr, 0, 0, resize.first, resize.second,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            setSize(resize.first, resize.second);
        }
        // An active plug-in hands its values out with its blocks; a flush is for when it is not.
        if (!mActive && mFlushPending.exchange(false)) {
            // The list's context is this editor. The lambda records only core parameter value
            // events and returns true for every event, so the plug-in goes on with the rest.
            const clap_output_events out{
                this, [](const clap_output_events* list, const clap_event_header* e) {
                    if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE) {
                        const auto* v = reinterpret_cast<const clap_event_param_value*>(e);
                        auto* self = static_cast<ClapEditor*>(list->ctx);
                        std::lock_guard<std::mutex> lock(self->mMutex);
                        self->mValues.emplace_back(v->param_id, v->value);
                    }
                    return true;
                }};
            mParams->flush(mPlugin, &kNoInput, &out);
        }
    }

    bool activate(double sampleRate, int maxBlock) override {
        // Activating an active plug-in returns true without calling activate again. Blocks may
        // hold from 1 up to maxBlock frames.
        if (mActive) return true;
        mActive = mPlugin->activate(mPlugin, sampleRate, 1, static_cast<uint32_t>(maxBlock));
        return mActive;
    }
    void deactivate() override {
        if (!mActive) return;
        mPlugin->deactivate(mPlugin);
        mActive = false;
    }
    // Processing starts only for an active plug-in.
    bool startProcessing() override { return mActive && mPlugin->start_processing(mPlugin); }
    // One stereo input port and one stereo output port. The const of the channel pointers is cast
    // away because clap_audio_buffer takes float**. Output events are discarded, so values sent
    // with blocks are not recorded.
    void process(float* const* in, float* const* out, int frames) override {
        const clap_output_events ignoredOutput{
            nullptr, [](const clap_output_events*, const clap_event_header*) { return true; }};
        clap_audio_buffer inBuffer{};
        inBuffer.data32 = const_cast<float**>(in);
        inBuffer.channel_count = 2;
        clap_audio_buffer outBuffer{};
        outBuffer.data32 = const_cast<float**>(out);
        outBuffer.channel_count = 2;
        clap_process block{};
        block.steady_time = mSteadyTime;
        block.frames_count = static_cast<uint32_t>(frames);
        block.audio_inputs = &inBuffer;
        block.audio_outputs = &outBuffer;
        block.audio_inputs_count = 1;
        block.audio_outputs_count = 1;
        block.in_events = &kNoInput;
        block.out_events = &ignoredOutput;
        mPlugin->process(mPlugin, &block);
        // steady_time counts frames across blocks: three blocks of 256 frames start at 0, 256 and
        // 512.
        mSteadyTime += frames;
    }
    void stopProcessing() override { mPlugin->stop_processing(mPlugin); }

private:
    static ClapEditor* of(const clap_host* h) { return static_cast<ClapEditor*>(h->host_data); }

    host::ClapModule mModule;
    clap_host mHost{};
    clap_host_gui mHostGui{};
    clap_host_state mHostState{};
    clap_host_params mHostParams{};
    const clap_plugin* mPlugin = nullptr;
    const clap_plugin_gui* mGui = nullptr;
    const clap_plugin_params* mParams = nullptr;
    bool mOpen = false;
    bool mActive = false;
    // Read and written only by process().
    std::int64_t mSteadyTime = 0; // the audio thread's
    HWND mParent = nullptr;
    // Written by request_resize and idle() only under mMutex.
    bool mResizePending = false;
    // Atomic because request_callback and request_flush only set these flags, from whatever thread
    // the plug-in calls on, while idle() exchanges them.
    std::atomic<bool> mCallbackPending{false};
    std::atomic<bool> mFlushPending{false};
    mutable std::mutex mMutex;
    // Plain plug-in values from flushes; only ever appended to, never cleared.
    std::vector<std::pair<clap_id, double>> mValues;
    std::vector<std::pair<int, int>> mResizes;
};

// ---------------------------------------------------------------------------------------------------
// VST3

using namespace vst3;

// The host's component handler and frame: edits and resize requests are recorded; a resize is granted
// by resizing the host's window and telling the view.
class Vst3HostSide final : public Vst::IComponentHandler, public IPlugFrame {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        // FUnknown is answered with the IComponentHandler base; IPlugFrame gets its own base
        // pointer.
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Vst::IComponentHandler::iid)) {
            *obj = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        if (tuidEqual(iid, IPlugFrame::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The object is a member of Vst3Editor and lives as long as it does, so the counts are fixed
    // and nothing is freed on release.
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult beginEdit(Vst::ParamID) override { return kResultOk; }
    // Records the normalized value; hostSawValue converts it to a plain value later.
    tresult performEdit(Vst::ParamID id, Vst::ParamValue value) override {
        std::lock_guard<std::mutex> lock(mutex);
        edits.emplace_back(id, value);
        return kResultOk;
    }
    tresult endEdit(Vst::ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }
    // Records the request, resizes the host's window when one is known, and returns the view's own
    // onSize result as the answer to the request.
    tresult resizeView(IPlugView* view, ViewRect* size) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            resizes.emplace_back(size->getWidth(), size->getHeight());
        }
        if (window != nullptr) {
            RECT rect{0, 0, size->getWidth(), size->getHeight()};
            ::SetWindowPos(window, nullptr, 0, 0, rect.right, rect.bottom,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return view->onSize(size);
    }

    // Set by Vst3Editor::open before the view is attached, so a resize asked for while attaching
    // already reaches the window.
    HWND window = nullptr;
    mutable std::mutex mutex;
    std::vector<std::pair<Vst::ParamID, double>> edits;
    std::vector<std::pair<int, int>> resizes;
};

class Vst3Editor final : public PluginEditor {
public:
    // mModule is declared before mInstance, so it is made first and create() can use it. The
    // handler is set at once, so edits are recorded from the start.
    explicit Vst3Editor(const std::string& path) : mModule(path), mInstance(mModule.create()) {
        mInstance->controller()->setComponentHandler(&mHostSide);
    }
    // The handler is cleared last so the controller keeps no pointer to mHostSide, which goes with
    // this object.
    ~Vst3Editor() override {
        close();
        deactivate();
        mInstance->controller()->setComponentHandler(nullptr);
    }

    bool open(HWND parent) override {
        // A new view is made on every open. When the platform check or attached fails, mView stays
        // set, so isOpen() is true and close() still releases it.
        if (mView != nullptr) close();
        mView = mInstance->controller()->createView(Vst::ViewType::kEditor);
        if (mView == nullptr) return false;
        if (mView->isPlatformTypeSupported(kPlatformTypeHWND) != kResultTrue) return false;
        mHostSide.window = parent;
        mView->setFrame(&mHostSide);
        return mView->attached(parent, kPlatformTypeHWND) == kResultOk;
    }
    void close() override {
        if (mView == nullptr) return;
        // The view is detached from its window, then loses its frame, then is released, in that
        // order.
        mView->removed();
        mView->setFrame(nullptr);
        mView->release();
        mView = nullptr;
    }
    bool isOpen() const override { return mView != nullptr; }
    bool setSize(int width, int height) override {
        if (mView == nullptr) return false;
        ViewRect rect{0, 0, width, height};
        return mView->onSize(&rect) == kResultOk;
    }

    double paramValue(unsigned id) override {
        Vst::IEditController* c = mInstance->controller();
        // The controller holds the normalized value; its own conversion gives the plain value.
        return c->normalizedParamToPlain(id, c->getParamNormalized(id));
    }
    bool hostSawValue(unsigned id, double value) const override {
        Vst::IEditController* c = mInstance->controller();
        std::lock_guard<std::mutex> lock(mHostSide.mutex);
        // Each recorded normalized edit is turned into a plain value by the controller, then
        // compared within 1e-6.
        for (const auto& [param, normalized] : mHostSide.edits)
            if (param == id && std::fabs(c->normalizedParamToPlain(id, normalized) - value) < 1e-6)
                return true;
        return false;
    }
    std::vector<std::pair<int, int>> resizeRequests() const override {
        std::lock_guard<std::mutex> lock(mHostSide.mutex);
        return mHostSide.resizes;
    }
    // Nothing to do: the VST3 editor's deliveries come through the message loop.
    void idle() override {}
    HMODULE module() const override { return loadedModule(host::vst3BinaryPath(mModule.path())); }

    // An exception from the instance's activate becomes false.
    bool activate(double sampleRate, int maxBlock) override {
        try {
            mInstance->activate(sampleRate, maxBlock);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    void deactivate() override { mInstance->deactivate(); }
    bool startProcessing() override {
        mInstance->startProcessing();
        return true;
    }
    void process(float* const* in, float* const* out, int frames) override {
        mInstance->process(in, out, frames);
    }
    void stopProcessing() override { mInstance->stopProcessing(); }

private:
    host::Vst3Module mModule;
    std::unique_ptr<host::Vst3Instance> mInstance;
    Vst3HostSide mHostSide;
    IPlugView* mView = nullptr;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// The host's window

HostWindow::HostWindow(int x, int y, int width, int height) {
    // The class is registered with a black background. The window is a visible frameless popup, so
    // its size is its client size. WS_CLIPCHILDREN keeps the host's background painting off the
    // editor's child window.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &HostWindow::procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kHostWindowClass;
    ::RegisterClassExW(&wc); // again for every window: the class exists from the first one on
    // `this` travels as the create parameter and is stored at WM_NCCREATE.
    mWindow =
        ::CreateWindowExW(0, kHostWindowClass, L"Tavix editor host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                          x, y, width, height, nullptr, nullptr, wc.hInstance, this);
    if (mWindow == nullptr) throw std::runtime_error("the host's window was not made");
    ::SetForegroundWindow(mWindow);
    ::SetFocus(mWindow);
    // Handles the messages of creation and activation before the constructor returns.
    pumpMessages();
}

HostWindow::~HostWindow() {
    if (mWindow != nullptr) ::DestroyWindow(mWindow);
    // Delivers the messages left after destruction.
    pumpMessages();
}

LRESULT CALLBACK HostWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_NCCREATE find no pointer, so self is null for them.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        // Key messages are recorded and return 0 without DefWindowProcW, so they get no default
        // handling.
        if (self != nullptr) self->mKeys.push_back({message, wParam, lParam});
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool HostWindow::pumpUntil(const std::function<bool()>& done, double seconds,
                           const std::function<void()>& idle) {
    const auto start = std::chrono::steady_clock::now();
    // Each pass pumps, runs idle, then tests done. With seconds at 0 there is one pass, then
    // done() is tested again. Between passes the thread waits up to 5 ms, or until input arrives.
    for (;;) {
        pumpMessages();
        if (idle) idle();
        if (done()) return true;
        if (secondsSince(start) >= seconds) return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void HostWindow::pumpFor(double seconds, const std::function<void()>& idle) {
    // done never holds, so this always runs for the full time.
    pumpUntil([] { return false; }, seconds, idle);
}

std::vector<HWND> HostWindow::children() const {
    // Only direct children, from GW_CHILD along GW_HWNDNEXT; their own children are not included.
    std::vector<HWND> out;
    for (HWND child = ::GetWindow(mWindow, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT))
        out.push_back(child);
    return out;
}

void HostWindow::resizeClient(int width, int height) {
    ::SetWindowPos(mWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------------

std::unique_ptr<PluginEditor> makeClapEditor(const std::string& path) {
    return std::make_unique<ClapEditor>(path);
}

std::unique_ptr<PluginEditor> makeVst3Editor(const std::string& path) {
    return std::make_unique<Vst3Editor>(path);
}

// Outside the shot, and for an empty shot, the pixel is black. Rows are stored one after the
// other: with width 800, (3, 2) is pixel 2 * 800 + 3 = 1603.
Rgb ScreenShot::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

namespace {

// The `width` x `height` pixels at `origin` of the device context `source`.
ScreenShot readPixels(HDC source, POINT origin, int width, int height) {
    ScreenShot shot;
    // A null context or an empty size gives an empty shot (width and height 0), as does a failed
    // CreateDIBSection.
    if (source == nullptr || width <= 0 || height <= 0) return shot;
    const HDC memory = ::CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A top-down 32-bit DIB section, so `bits` is readable memory laid out row by row from the
    // top.
    const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr && bits != nullptr) {
        const HGDIOBJ previous = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, width, height, source, origin.x, origin.y, SRCCOPY);
        ::GdiFlush();
        shot.width = width;
        shot.height = height;
        shot.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        const auto* p = static_cast<const std::uint8_t*>(bits); // B, G, R, x
        for (std::size_t i = 0; i < shot.pixels.size(); ++i)
            shot.pixels[i] = {p[i * 4 + 2], p[i * 4 + 1], p[i * 4]};
        ::SelectObject(memory, previous);
    }
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    return shot;
}

} // namespace

ScreenShot screenShot(HWND window) {
    RECT client{};
    // left and top of a client rectangle are 0, so right and bottom are its width and height.
    if (!::GetClientRect(window, &client)) return {};
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    // The screen's context shows whatever is on top, including windows that cover this one.
    const HDC screen = ::GetDC(nullptr);
    ScreenShot shot = readPixels(screen, origin, client.right, client.bottom);
    ::ReleaseDC(nullptr, screen);
    return shot;
}

ScreenShot windowShot(HWND window) {
    RECT client{};
    if (!::GetClientRect(window, &client)) return {};
    // The window's own context, at client coordinates 0, 0, with the client area's size.
    const HDC dc = ::GetDC(window);
    ScreenShot shot = readPixels(dc, POINT{0, 0}, client.right, client.bottom);
    ::ReleaseDC(window, dc);
    return shot;
}

} // namespace tavix::editorhost
