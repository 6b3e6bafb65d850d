// The built Tavix.clap opening its editor for a host on a private Xvfb: the plug-in created through
// clap_entry's factory for a host that offers the gui, params and state extensions, its gui created
// for the "x11" api, parented to the host's window, sized by the host, hidden and destroyed; and a
// user's drag and wheel notch on the parameter columns, made with the server's input test extension,
// reaching the host as parameter values. The plug-in's requests for the main thread are served from
// the test thread, as a host's loop would.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "clap/clap_test_support.h"
#include "editor/editor_x11_support.h"
#include "editor/main_view_probes.h"
#include "platform/nanovg/png_writer.h"
#include "support/edit_gesture_script.h"

#include <X11/extensions/XTest.h>

namespace tavix::test {
namespace {

using editor_test::childrenOf;
using editor_test::secondsSince;
using editor_test::waitUntil;

// A parameter's plain value as the host reads it; NaN when it cannot.
double paramValue(const clap_plugin* p, clap_id id) {
    const auto* params = static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
    double v = std::nan("");
    if (params) params->get_value(p, id, &v);
    return v;
}

// The host the plug-in sees: every request is recorded; a resize request is granted by resizing the
// host's window and setting the gui's size.
struct GuiHost {
    GuiHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "gui test host";
        host.vendor = "test";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            auto* self = of(h);
            if (!id) return nullptr;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->gui;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h) { of(h)->callbackPending = true; };
        gui.resize_hints_changed = [](const clap_host*) {};
        gui.request_resize = [](const clap_host* h, uint32_t width, uint32_t height) {
            of(h)->resizes.emplace_back(width, height);
            return true;
        };
        gui.request_show = [](const clap_host*) { return true; };
        gui.request_hide = [](const clap_host*) { return true; };
        gui.closed = [](const clap_host* h, bool) { ++of(h)->closed; };
        state.mark_dirty = [](const clap_host*) {};
        params.rescan = [](const clap_host*, clap_param_rescan_flags) {};
        params.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [](const clap_host* h) { of(h)->flushPending = true; };
    }
    static GuiHost* of(const clap_host* h) { return static_cast<GuiHost*>(h->host_data); }

    // One pass of the host's main loop: a requested callback is made, a requested parameter flush
    // collects the plug-in's parameter values.
    void runLoopOnce() {
        if (plugin && callbackPending.exchange(false)) plugin->on_main_thread(plugin);
        if (plugin && flushPending.exchange(false)) {
            const auto* ext =
                static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
            const clap_input_events in{
                nullptr, [](const clap_input_events*) { return uint32_t{0}; },
                [](const clap_input_events*, uint32_t) -> const clap_event_header* { return nullptr; }};
            const clap_output_events out{
                this, [](const clap_output_events* list, const clap_event_header* e) {
                    auto* self = static_cast<GuiHost*>(list->ctx);
                    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return true;
                    if (e->type == CLAP_EVENT_PARAM_VALUE) {
                        const auto* v = reinterpret_cast<const clap_event_param_value*>(e);
                        self->values.emplace_back(v->param_id, v->value);
                        self->edits.push_back("perform " + std::to_string(v->param_id));
                    } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                               e->type == CLAP_EVENT_PARAM_GESTURE_END) {
                        const auto* g = reinterpret_cast<const clap_event_param_gesture*>(e);
                        const bool begin = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
                        self->edits.push_back((begin ? "begin " : "end ") + std::to_string(g->param_id));
                    }
                    return true;
                }};
            if (ext && ext->flush) ext->flush(plugin, &in, &out);
        }
    }

    // Whether the plug-in has told the host that parameter `id` has the value `value`.
    bool sawValue(clap_id id, double value) const {
        for (const auto& [param, v] : values)
            if (param == id && std::fabs(v - value) < 1e-6) return true;
        return false;
    }

    clap_host host{};
    clap_host_gui gui{};
    clap_host_state state{};
    clap_host_params params{};
    const clap_plugin* plugin = nullptr;
    std::atomic<bool> callbackPending{false};
    std::atomic<bool> flushPending{false};
    std::vector<std::pair<clap_id, double>> values; // parameter values the plug-in sent out
    std::vector<std::string> edits;                 // "begin 3", "perform 3" (a value), "end 3" in order
    std::vector<std::pair<uint32_t, uint32_t>> resizes;
    int closed = 0;
};

class ClapModuleEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new editor_test::XvfbServer;
        result = server->start(message);
        // The OpenGL driver stays loaded after the module is unloaded, so that the leak checker still
        // knows the driver's allocations (which live as long as the process) by name.
        if (result == editor_test::XvfbServer::Result::Started) tavix::test::x11::keepGlDriverLoaded();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (result == editor_test::XvfbServer::Result::NotInstalled) GTEST_SKIP() << message;
        ASSERT_EQ(result, editor_test::XvfbServer::Result::Started) << message;
        // The test's requests about a window the editor is just taking away must not end the process.
        XSetErrorHandler(&editor_test::ignoreXError);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        module = std::make_unique<host::ClapModule>(clapModulePath());
        ASSERT_NE(module->factory(), nullptr);
    }
    void TearDown() override {
        module.reset();
        if (display) XCloseDisplay(display);
    }

    // Runs the host's loop until `done` holds or `seconds` pass (generous: sanitizer builds run many
    // X servers and editors at once).
    template <class Done>
    bool pumpUntil(GuiHost& host, Done done, double seconds = editor_test::kPatience) {
        return waitUntil(
            [&] {
                host.runLoopOnce();
                return done();
            },
            seconds);
    }

    // A plug-in of the module for `guiHost`, initialised, and its gui extension.
    void createGui(GuiHost& guiHost, const clap_plugin*& p, const clap_plugin_gui*& gui) {
        const clap_plugin_factory* factory = module->factory();
        p = factory->create_plugin(factory, &guiHost.host, kTavixId);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->init(p));
        guiHost.plugin = p;
        gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
        ASSERT_NE(gui, nullptr);
    }

    // A plug-in for `guiHost` with its gui shown (createGui, then showEditor); the editor's window, or
    // 0 (with a failure) when there is none.
    Window openEditor(GuiHost& guiHost, const clap_plugin*& p, const clap_plugin_gui*& gui) {
        createGui(guiHost, p, gui);
        if (HasFatalFailure()) return 0;
        return showEditor(guiHost, p, gui);
    }

    // Creates the gui at scale 1 and 960 x 600 in the parent window, shows it and answers the editor's
    // window once it is mapped; 0 (with a failure) when it is not.
    Window showEditor(GuiHost& guiHost, const clap_plugin* p, const clap_plugin_gui* gui) {
        EXPECT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
        gui->set_scale(p, 1.0);
        EXPECT_TRUE(gui->set_size(p, 960, 600));
        clap_window window{};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        EXPECT_TRUE(gui->set_parent(p, &window));
        EXPECT_TRUE(gui->show(p));
        Window child = 0;
        EXPECT_TRUE(pumpUntil(guiHost, [&] { return (child = mappedChild(960, 600)) != 0; }));
        return child;
    }

    // Whether a pixel of `window` is within 3 levels of (r, g, b).
    bool pixelNear(Window window, int x, int y, int r, int g, int b) {
        const tavix::test::x11::Rgb c = tavix::test::x11::windowPixel(display, window, x, y);
        return std::abs(c.r - r) <= 3 && std::abs(c.g - g) <= 3 && std::abs(c.b - b) <= 3;
    }

    // The parent's only child, once it is mapped and has the size asked for.
    Window mappedChild(uint32_t width, uint32_t height) {
        return tavix::test::x11::onlyMappedChild(display, parent, width, height);
    }

    static inline editor_test::XvfbServer* server = nullptr;
    static inline editor_test::XvfbServer::Result result = editor_test::XvfbServer::Result::Failed;
    static inline std::string message;
    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<host::ClapModule> module;
};

TEST_F(ClapModuleEditorTest, HostCreatesParentsSizesHidesAndDestroysTheGui) {
    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    createGui(guiHost, p, gui);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    gui->set_scale(p, 1.0); // the editor may take its scale from its own window instead

    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    ASSERT_GT(w, 0u);
    ASSERT_GT(h, 0u);
    XResizeWindow(display, parent, w, h);
    XSync(display, False);
    EXPECT_TRUE(gui->set_size(p, w, h));

    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    Window child = 0;
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return (child = mappedChild(w, h)) != 0; }))
        << "the editor opens in the host's window, at the gui's size";
    ASSERT_NE(child, 0u);

    // The host makes its window larger and sets the gui's size: the editor's window follows.
    uint32_t aw = 1440, ah = 900;
    ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_EQ(aw, 1440u);
    EXPECT_EQ(ah, 900u);
    XResizeWindow(display, parent, 1440, 900);
    XSync(display, False);
    ASSERT_TRUE(gui->set_size(p, 1440, 900));
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return mappedChild(1440, 900) == child; }))
        << "the editor's window takes the host's new size";
    for (int i = 0; i < 5; ++i)
        guiHost.runLoopOnce();
    EXPECT_TRUE(guiHost.resizes.empty()) << "the host's own size is not asked back";
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1440u);
    EXPECT_EQ(h, 900u);

    // Hide and show without closing: the editor's window goes and comes back.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(gui->hide(p));
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return mappedChild(1440, 900) == 0; }))
        << "hidden: no mapped window";
    EXPECT_EQ(childrenOf(display, parent).size(), 1u) << "hiding keeps the editor";
    EXPECT_TRUE(gui->show(p));
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return mappedChild(1440, 900) == child; })) << "shown again";
    EXPECT_TRUE(gui->hide(p));
    guiHost.runLoopOnce();

    // The editor's thread takes its window away as it ends: within the close's two seconds or, on a
    // loaded machine, later by itself.
    gui->destroy(p);
    EXPECT_TRUE(pumpUntil(guiHost, [&] {
        XSync(display, False);
        return childrenOf(display, parent).empty();
    })) << "the editor's window is gone";
    EXPECT_EQ(guiHost.closed, 0)
        << "closed is for a window the plug-in lost on its own, not the host's destroy";

    guiHost.runLoopOnce();
    guiHost.plugin = nullptr;
    p->destroy(p);
}

TEST_F(ClapModuleEditorTest, ADragAndAWheelNotchOnTheColumnsReachTheHost) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        GTEST_SKIP() << "the display has no input test extension";
    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    createGui(guiHost, p, gui);
    if (HasFatalFailure()) return;
    const auto value = [&](clap_id id) { return paramValue(p, id); };
    ASSERT_DOUBLE_EQ(value(1), 100.0) << "Separation starts at its default";
    ASSERT_DOUBLE_EQ(value(2), 20.0) << "and Alignment";

    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    ASSERT_TRUE(pumpUntil(guiHost, [&] { return mappedChild(960, 600) != 0; }));

    // The host's window lies at the screen's origin at scale 1: screen pixels are canvas units. A
    // drag on the Separation column (x 132..248) from its middle to half its height (y 264).
    XTestFakeMotionEvent(display, -1, 190, 200, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeMotionEvent(display, -1, 190, 264, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return value(1) == 50.0 && guiHost.sawValue(1, 50.0); }))
        << "Separation " << value(1);

    // One wheel notch away from the user over the Alignment column (x 248..364): 20 % becomes 21 %.
    XTestFakeMotionEvent(display, -1, 306, 300, CurrentTime);
    XTestFakeButtonEvent(display, 4, True, CurrentTime);
    XTestFakeButtonEvent(display, 4, False, CurrentTime);
    XSync(display, False);
    EXPECT_TRUE(
        pumpUntil(guiHost, [&] { return std::fabs(value(2) - 21.0) < 1e-6 && guiHost.sawValue(2, 21.0); }))
        << "Alignment " << value(2);
    EXPECT_DOUBLE_EQ(value(1), 50.0) << "the wheel changed nothing else";

    gui->destroy(p);
    guiHost.runLoopOnce();
    guiHost.plugin = nullptr;
    p->destroy(p);
}

// Each kind of edit a user makes in the editor, with the pointer as the server delivers it, reaches
// the host as whole gestures of output events (edit_gesture_script.h).
TEST_F(ClapModuleEditorTest, EveryKindOfEditReachesTheHostAsWholeGestures) {
    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const Window child = openEditor(guiHost, p, gui);
    ASSERT_NE(child, 0u);
    // A frame is on screen: the background in the right margin, where no area draws.
    ASSERT_TRUE(pumpUntil(guiHost, [&] { return pixelNear(child, 954, 300, 16, 16, 24); }));

    tavix::test::EditGestureHost host;
    host.display = display;
    host.editor = child;
    host.edits = &guiHost.edits;
    host.pumpUntil = [&](const std::function<bool()>& done) { return pumpUntil(guiHost, done); };
    host.percent = [&](int id) { return paramValue(p, static_cast<clap_id>(id)); }; // 0..100 both
    host.closeEditor = [&] { gui->destroy(p); };
    tavix::test::makeEveryKindOfEdit(host);

    guiHost.runLoopOnce();
    guiHost.plugin = nullptr;
    p->destroy(p);
}

// What a user sees when a host opens the editor: the main view, taken from the screen into
// clap_editor_main_view.png in the test's working folder and probed where the header, the parameter
// columns and the meters have colours of their own.
TEST_F(ClapModuleEditorTest, TheMainViewOnScreen) {
    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const Window child = openEditor(guiHost, p, gui);
    ASSERT_NE(child, 0u);

    auto at = [&](int x, int y) { return tavix::test::x11::windowPixel(display, child, x, y); };
    // A drawn frame: the header band and an idle meter track.
    EXPECT_TRUE(pumpUntil(guiHost, [&] {
        return pixelNear(child, 750, 20, 30, 30, 42) && pixelNear(child, 400, 558, 42, 42, 60);
    }));
    const std::vector<std::uint8_t> shot = tavix::test::x11::windowRgba(display, child, 960, 600);
    ASSERT_EQ(shot.size(), 960u * 600u * 4u);
    EXPECT_TRUE(nvgtest::writePngFile("clap_editor_main_view.png", 960, 600, shot));

    // The places whose colours every platform's frame of a fresh instance shares.
    EXPECT_EQ(editor_test::freshMainViewMismatches([&](int x, int y) { return at(x, y); }), "");
    // Intensity at its default of 100 % of 300: its line a third of the way up the column (y 324).
    int reddest = 0;
    for (int y = 322; y <= 326; ++y)
        reddest = std::max(reddest, at(60, y).r);
    EXPECT_GT(reddest, 100) << "the Intensity line";

    gui->destroy(p);
    guiHost.plugin = nullptr;
    p->destroy(p);
}

TEST_F(ClapModuleEditorTest, AGuiThatCannotOpenInTheHostsWindowRefusesTheParent) {
    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    createGui(guiHost, p, gui);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));

    // A window the host has already destroyed.
    const Window gone = XCreateSimpleWindow(display, parent, 0, 0, 960, 600, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = gone;
    EXPECT_FALSE(gui->set_parent(p, &window));
    EXPECT_FALSE(gui->show(p)) << "no editor to show";

    // The same gui takes a window that exists.
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return mappedChild(960, 600) != 0; }));
    gui->destroy(p);
    guiHost.plugin = nullptr;
    p->destroy(p);
}

// The save dialog of the built module, driven by X events to the editor's window as a user's pointer
// and keyboard would send them: the save button opens the dialog on "Init (Copy)", Backspace takes
// " (Copy)" off, two multi-byte characters are typed and Enter saves; the preset file appears in the
// data folder under that name, and the dialog is gone.
TEST_F(ClapModuleEditorTest, TheSaveDialogSavesATypedNameAsAPresetFile) {
    using tavix::test::x11::mapSpareKey;
    // Keys for U+00E9 and U+20AC, mapped before the editor's connection reads the keyboard map.
    const KeyCode eacute = mapSpareKey(display, XK_eacute);
    const KeyCode euro = mapSpareKey(display, 0x010020AC);
    const KeyCode backspace = XKeysymToKeycode(display, XK_BackSpace);
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    ASSERT_TRUE(eacute && euro && backspace && enter);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr) << "the module tests run in a throw-away home";
    const std::string file =
        std::string(dataHome) + "/VornAudio/Tavix/Presets/Init\xC3\xA9\xE2\x82\xAC.txpreset";

    GuiHost guiHost;
    const clap_plugin* p = nullptr;
    const clap_plugin_gui* gui = nullptr;
    const Window child = openEditor(guiHost, p, gui);
    ASSERT_NE(child, 0u);
    auto pixelIs = [&](int x, int y, int r, int g, int b) { return pixelNear(child, x, y, r, g, b); };
    // A frame is on screen: the background in the right margin, where no area draws.
    ASSERT_TRUE(pumpUntil(guiHost, [&] { return pixelIs(954, 300, 16, 16, 24); }));

    auto send = [&](XEvent event, long mask) {
        event.xany.display = display;
        event.xany.window = child;
        XSendEvent(display, child, False, mask, &event);
        XSync(display, False);
    };
    auto click = [&](int x, int y) {
        XEvent e{};
        e.xbutton.root = DefaultRootWindow(display);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.same_screen = True;
        e.xbutton.button = Button1;
        e.type = ButtonPress;
        send(e, ButtonPressMask);
        e.type = ButtonRelease;
        send(e, ButtonReleaseMask);
    };
    auto key = [&](KeyCode code) {
        XEvent e{};
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.x = 5;
        e.xkey.y = 5;
        e.xkey.same_screen = True;
        e.xkey.keycode = code;
        e.type = KeyPress;
        send(e, KeyPressMask);
        e.type = KeyRelease;
        send(e, KeyReleaseMask);
    };

    // The header band beside the buttons, (30, 30, 42), lies under the dialog's dimming while it is open.
    ASSERT_TRUE(pumpUntil(guiHost, [&] { return pixelIs(750, 20, 30, 30, 42); }));
    click(529, 26); // the save button
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return !pixelIs(750, 20, 30, 30, 42); })) << "the dialog is open";
    for (int i = 0; i < 7; ++i)
        key(backspace);
    key(eacute);
    key(euro);
    key(enter);
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return std::filesystem::exists(file); })) << file;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("name=Init\xC3\xA9\xE2\x82\xAC\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("category=User\r\n"), std::string::npos) << text;
    EXPECT_TRUE(pumpUntil(guiHost, [&] { return pixelIs(750, 20, 30, 30, 42); })) << "the dialog closed";

    gui->destroy(p);
    guiHost.runLoopOnce();
    guiHost.plugin = nullptr;
    p->destroy(p);
}

} // namespace
} // namespace tavix::test
