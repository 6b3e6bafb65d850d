// The editor of the CLAP build (the plug-in class on the framework's CLAP base) as a CLAP host drives
// it through the gui extension, on a private Xvfb: created for the "x11" api, parented to the host's
// window, sized by the host, the editor's requests delivered on the host's main thread
// (request_callback, then a params flush request and state mark_dirty after a preset,
// request_resize after a grip drag), and destroyed.
#include <cstring>
#include <vector>

#include "editor/tavix_ui.h"
#include "editor_x11_support.h"

using editor_test::childrenOf;
using editor_test::liveEditorThreads;
using editor_test::waitUntil;

namespace {

static_assert(std::is_base_of_v<iplug::IPlugCLAP, Tavix>, "built as the CLAP plug-in");

struct TestHost {
    TestHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "test host";
        host.vendor = "test";
        host.url = "";
        host.version = "1";
        host.get_extension = [](const clap_host* h, const char* id) -> const void* {
            auto* self = static_cast<TestHost*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &self->gui;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self->state;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h) { ++static_cast<TestHost*>(h->host_data)->callbacks; };
        gui.resize_hints_changed = [](const clap_host*) {};
        gui.request_resize = [](const clap_host* h, uint32_t w, uint32_t hh) {
            static_cast<TestHost*>(h->host_data)->resizes.push_back({w, hh});
            return true;
        };
        gui.request_show = [](const clap_host*) { return true; };
        gui.request_hide = [](const clap_host*) { return true; };
        gui.closed = [](const clap_host*, bool) {};
        state.mark_dirty = [](const clap_host* h) { ++static_cast<TestHost*>(h->host_data)->dirty; };
        params.rescan = [](const clap_host* h, clap_param_rescan_flags flags) {
            static_cast<TestHost*>(h->host_data)->rescans.push_back(flags);
        };
        params.clear = [](const clap_host*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [](const clap_host* h) { ++static_cast<TestHost*>(h->host_data)->flushes; };
    }
    clap_host host{};
    clap_host_gui gui{};
    clap_host_state state{};
    clap_host_params params{};
    std::atomic<int> callbacks{0};
    std::vector<std::pair<uint32_t, uint32_t>> resizes;
    int dirty = 0;
    int flushes = 0;
    std::vector<clap_param_rescan_flags> rescans;
};

using ClapEditorX11 = editor_test::EditorX11Test;

TEST_F(ClapEditorX11, HostCreatesParentsSizesAndDestroysTheGui) {
    TestHost testHost;
    // The plug-in record destroys the instance at the end.
    Tavix* plug = new Tavix(iplug::InstanceInfo{nullptr, &testHost.host});
    const clap_plugin* p = plug->GetClapPlugin();
    ASSERT_TRUE(p->init(p));
    const auto* gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 960u);
    EXPECT_EQ(h, 600u);

    clap_window window{};
    window.api = CLAP_WINDOW_API_X11;
    window.x11 = parent;
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_TRUE(gui->show(p));
    const Window child = waitForView();
    ASSERT_NE(child, 0u) << "the editor opens in the host's window";
    EXPECT_TRUE(waitForFrame(child, 954, 300, 946, 578));

    // The host adjusts and sets a size and resizes its window.
    uint32_t aw = 1440, ah = 100;
    ASSERT_TRUE(gui->adjust_size(p, &aw, &ah));
    EXPECT_EQ(aw, 1440u);
    EXPECT_EQ(ah, 900u);
    growHostWindow();
    ASSERT_TRUE(gui->set_size(p, aw, ah));
    EXPECT_TRUE(waitForSize(child, 1440, 900));
    EXPECT_TRUE(waitForFrame(child, 1431, 450, 1419, 867)) << "scale 1.5";

    // A preset applied in the editor: the host is called back and then, on its main thread, asked for
    // a flush that carries the values, and told that the state changed.
    const int before = testHost.callbacks.load();
    tx::Preset preset;
    preset.values = {150, 80, 30, 40, 50, 60, 10, 20};
    plug->ApplyPreset(preset);
    EXPECT_GT(testHost.callbacks.load(), before);
    p->on_main_thread(p);
    EXPECT_GE(testHost.flushes, 1);
    EXPECT_TRUE(testHost.rescans.empty()) << "nothing was lost";
    EXPECT_EQ(testHost.dirty, 1);

    plug->EditorResizeFromUI(1056, 660, true);
    p->on_main_thread(p);
    ASSERT_EQ(testHost.resizes.size(), 1u);
    EXPECT_EQ(testHost.resizes[0], std::make_pair(1056u, 660u));

    // The editor's thread ends within the close's two seconds or, on a loaded machine, later by itself.
    gui->destroy(p);
    EXPECT_FALSE(plug->mEditorOpen.load());
    EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty());
    p->destroy(p);
}

} // namespace
