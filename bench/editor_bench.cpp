// Cost of the editor: one registry poll with 15 peers and full trails, its frame under the software
// renderer at 960 x 600 and at scale 1.5 (the bare frame without a plug-in and its read-back, drawn
// whole; the main view with the group of 15 peers moving, poll, read-back and copy into a window,
// drawn where it changed or whole), the spectrum analyser's busiest call and a frame with each
// analysis view selected, the conversion of such a frame into the window's pixel format and its copy
// into the window (XPutImage), and the share of one core that the editor thread takes while the
// editor sits open and idle in a host window (desktop OpenGL, i.e. Mesa's, and the forced software
// renderer). The X11 figures need Xvfb (package xvfb) and are skipped without it. What a whole open
// editor costs, audio and peers running, is editor_cpu_bench's.
//
// The frames' "CPU" is the whole process's CPU time (the software renderer's rasteriser threads
// included); "cpu_share_%" the editor thread's CPU time per wall-clock time, "process_cpu_%" the whole
// process's.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "editor/analyzer_test_support.h"
#include "editor/offscreen_editor.h"
#include "editor/peer_slots.h"
#include "editor/tavix_ui.h"
#include "editor/tavix_ui_testing.h"
#include "platform/os/software_blit.h"
#include "platform/pugl/xvfb_server.h"
#include "plugin/tavix_plugin.h"
#include "support/test_registry.h"

// After the project's headers: Xlib's macros would clash with their names.
#include <X11/Xlib.h>

namespace {

using editor_test::OffscreenEditor;

// A private X server for the X11 figures, started on first use (never the user's display).
bool haveDisplay() {
    static pugl_test::XvfbServer* server = nullptr;
    static const bool started = [] {
        server = new pugl_test::XvfbServer;
        std::string message;
        return server->start(message) == pugl_test::XvfbServer::Result::Started;
    }();
    return started;
}

using bench::TempDataHome;
using bench::threadCpuSeconds;

// A plug-in on a private registry and data folder, with `peers` live peers of its group (group 0).
struct PluginWithPeers {
    explicit PluginWithPeers(int peers) {
        registry = plugin->mEngine.shm.registry();
        if (registry != nullptr) editor_test::writePeers(*registry, plugin->mEngine.shm.slot(), peers);
    }
    TempDataHome dataHome;
    tavix::test::TestRegistry testRegistry;
    std::unique_ptr<Tavix> plugin = std::make_unique<Tavix>(iplug::InstanceInfo{});
    tavix::FlockRegistry* registry = nullptr;
};

// One registry poll of an open editor (heartbeat, peer copies, the group's settings with Link Params
// on, histories, trails and median) with 15 peers in the group and every trail full.
void BM_EditorPoll(benchmark::State& state) {
    PluginWithPeers group(15);
    Tavix* plug = group.plugin.get();
    tavix::FlockRegistry* reg = group.registry;
    if (reg == nullptr) {
        state.SkipWithError("no registry");
        return;
    }
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    editor_test::publishGroup(*reg, 0, editor_test::kDefaultRecord);
    TavixUI ui;
    ui.plugin = plug;
    for (int i = 0; i < 2 * kTrailLength; ++i)
        ui.pollAndSyncSHM();
    for (auto _ : state)
        ui.pollAndSyncSHM();
    state.counters["peers"] = ui.sync.peerCount;
    state.counters["trail_points"] = ui.sync.trails[ui.sync.trailCount - 1].count;
}
BENCHMARK(BM_EditorPoll)->Unit(benchmark::kMicrosecond);

float scaleOf(const benchmark::State& state) {
    return static_cast<float>(state.range(0)) / 10.0f;
}

void BM_SoftwareFrame(benchmark::State& state) {
    OffscreenEditor editor(scaleOf(state));
    if (!editor.ok) {
        state.SkipWithError("no software renderer (libosmesa6) or font");
        return;
    }
    editor.ui.osmesaFrameStep(); // sizes the buffer
    for (auto _ : state) {
        editor.ui.requestFrame(); // nothing changes: a frame asked for is drawn whole
        editor.ui.osmesaFrameStep();
    }
    state.counters["width"] = editor.ui.osmesaWidth;
    state.counters["height"] = editor.ui.osmesaHeight;
}
BENCHMARK(BM_SoftwareFrame)->Arg(10)->Arg(15)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One frame of the main view with a group of 15 peers in motion and every trail full (Link Params on,
// the group's record published, a column under the pointer), as the software fallback makes it each
// frame: the registry poll, the frame drawn and read back (where it changed; with "whole" 1 all of it,
// as a frame asked for by an event), and its copy into a window ("blit" 1; with Xvfb, the counter
// "blit" 0 when there is no display). The peers' publications (15 record writes, a few microseconds)
// are inside the loop, so that the trails keep moving.
void BM_MainViewFrame(benchmark::State& state) {
    constexpr int kPeers = 15;
    PluginWithPeers group(kPeers);
    Tavix* plug = group.plugin.get();
    tavix::FlockRegistry* reg = group.registry;
    if (reg == nullptr) {
        state.SkipWithError("no registry");
        return;
    }
    OffscreenEditor editor(scaleOf(state));
    if (!editor.ok) {
        state.SkipWithError("no software renderer (libosmesa6) or font");
        return;
    }
    TavixUI& ui = editor.ui;
    ui.plugin = plug;
    ui.initialSizeApplied = true; // the scale stays the benchmark's
    plug->mEngine.displayCentroidHz = 700.0f;
    plug->mEngine.displayRmsDb = -14.0f;
    plug->mEngine.displayTiltDb = 1.5f;
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    editor_test::publishGroup(*reg, 0, editor_test::kDefaultRecord);

    const int ownSlot = plug->mEngine.shm.slot();
    int step = 0;
    auto movePeers = [&] {
        for (int p = 0, slot = 0; p < kPeers; ++slot) {
            if (slot == ownSlot) continue;
            const float phase = 0.05f * static_cast<float>(step) + 0.7f * static_cast<float>(p);
            tavix::PeerRecord record;
            record.centroidHz =
                80.0f * std::pow(1.45f, static_cast<float>(p)) * std::exp2(0.25f * std::sin(phase));
            record.rmsDb = -48.0f + 2.6f * static_cast<float>(p) + 3.0f * std::cos(phase);
            record.tiltDb = 0.3f * static_cast<float>(p) - 2.0f;
            tavix::seqGuardedWrite(reg->slots[slot], record);
            ++p;
        }
        ++step;
    };
    for (int i = 0; i < 2 * kTrailLength + 2; ++i) {
        movePeers();
        ui.pollAndSyncSHM();
    }
    // The pointer on a legend chip: the hover, the ring and the peer's corrections are drawn too.
    ui.pointerInside = true;
    ui.mouseX = 340.0f;
    ui.mouseY = 470.0f;
    ui.hoverId = kControlColumn0 + 3;
    ui.osmesaFrameStep(); // sizes the buffer

    const bool wantBlit = state.range(1) != 0;
    Display* display = wantBlit && haveDisplay() ? XOpenDisplay(nullptr) : nullptr;
    Window parent = 0;
    platform::SoftwareBlitWindow blit;
    if (display != nullptr) {
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                     static_cast<unsigned>(ui.osmesaWidth),
                                     static_cast<unsigned>(ui.osmesaHeight), 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        blit.create(display, parent, ui.osmesaWidth, ui.osmesaHeight, "Tavix_OSMesaBlit");
    }

    const bool whole = state.range(2) != 0;
    for (auto _ : state) {
        movePeers();
        ui.pollAndSyncSHM();
        if (whole) ui.requestFrame();
        ui.osmesaFrameStep();
        if (blit.exists()) {
            blit.present(ui.osmesaPixels.data(), ui.osmesaWidth, ui.osmesaHeight);
            XSync(display, False);
        }
    }
    state.counters["peers"] = ui.sync.peerCount;
    state.counters["trail_points"] = ui.sync.trailCount > 0 ? ui.sync.trails[0].count : 0;
    state.counters["blit"] = blit.exists() ? 1 : 0;

    blit.destroy();
    if (display != nullptr) {
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
    ui.plugin = nullptr;
}
BENCHMARK(BM_MainViewFrame)
    ->ArgNames({"scale", "blit", "whole"})
    ->ArgsProduct({{10, 15}, {0, 1}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_BlitConversion(benchmark::State& state) {
    const int w = truncatedCanvasPixels(scaleOf(state), kCanvasWidth);
    const int h = truncatedCanvasPixels(scaleOf(state), kCanvasHeight);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 77);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (auto _ : state) {
        platform::convertBottomUpRgba(rgba.data(), w, h, out.data(), static_cast<std::size_t>(w), 0xFF0000u,
                                      0xFF00u, 0xFFu);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BlitConversion)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

// Conversion and XPutImage into a window, waiting for the server to have it.
void BM_BlitPresent(benchmark::State& state) {
    if (!haveDisplay()) {
        state.SkipWithError("no X server (xvfb)");
        return;
    }
    const int w = truncatedCanvasPixels(scaleOf(state), kCanvasWidth);
    const int h = truncatedCanvasPixels(scaleOf(state), kCanvasHeight);
    Display* display = XOpenDisplay(nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                              static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4, 77);
    {
        platform::SoftwareBlitWindow blit;
        if (!blit.create(display, parent, w, h, "Tavix_OSMesaBlit")) {
            state.SkipWithError("no 32-bit TrueColor visual");
        } else {
            for (auto _ : state) {
                blit.present(rgba.data(), w, h);
                XSync(display, False);
            }
        }
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
BENCHMARK(BM_BlitPresent)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One analysing call of the spectrum analyser that finds the most a call takes: three hops of 2048
// samples in each ring (six transforms, the band, history, level and shape updates).
void BM_AnalysisThreeHops(benchmark::State& state) {
    auto a = analyzer_test::makeAnalyzer();
    std::vector<float> in(SpectralAnalyzer::kMaxBacklog), out(SpectralAnalyzer::kMaxBacklog);
    for (std::size_t i = 0; i < in.size(); ++i) {
        in[i] =
            0.5f * std::sin(0.031f * static_cast<float>(i)) + 0.1f * std::sin(0.9f * static_cast<float>(i));
        out[i] = 0.7f * in[i];
    }
    for (auto _ : state) {
        a->appendIn(in.data(), static_cast<int>(in.size()));
        a->appendOut(out.data(), static_cast<int>(out.size()));
        while (a->callCounter != 1)
            a->process(); // the decimated call
        const auto start = std::chrono::steady_clock::now();
        a->process();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (a->readIn != a->writeIn.load() || a->readOut != a->writeOut.load()) {
            state.SkipWithError("the call did not take its three hops");
            break;
        }
    }
}
BENCHMARK(BM_AnalysisThreeHops)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A whole editor frame at 960 x 600 under the software renderer with an analysis view selected (arg:
// the view mode), the analyser's histories full: each frame 800 new samples reach each ring (48 kHz
// at 60 frames a second), then the frame's views are built (the analysis included, on every second
// frame) and drawn and the frame is read back.
void BM_AnalyzerViewFrame(benchmark::State& state) {
    TempDataHome dataHome;
    tavix::test::TestRegistry registry;
    auto plug = std::make_unique<Tavix>(iplug::InstanceInfo{});
    OffscreenEditor editor(1.0f);
    if (!editor.ok) {
        state.SkipWithError("no software renderer (libosmesa6) or font");
        return;
    }
    editor.ui.plugin = plug.get();
    editor.ui.viewMode = static_cast<std::int32_t>(state.range(0));
    plug->mAnalyzer.prepare(48000.0);
    analyzer_test::feedSweep(plug->mAnalyzerRings, plug->mAnalyzer, SpectralAnalyzer::kLevelEntries + 8);
    std::vector<float> chunk(800);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = 0.3f * std::sin(0.2f * static_cast<float>(i));
    editor.ui.osmesaFrameStep(); // sizes the buffer
    for (auto _ : state) {
        plug->mAnalyzerRings.appendIn(chunk.data(), static_cast<int>(chunk.size()));
        plug->mAnalyzerRings.appendOut(chunk.data(), static_cast<int>(chunk.size()));
        editor.ui.osmesaFrameStep();
    }
    editor.ui.plugin = nullptr;
}
BENCHMARK(BM_AnalyzerViewFrame)
    ->ArgName("view")
    ->Arg(kViewSpectrum)
    ->Arg(kViewWaterfall)
    ->Arg(kViewGraph)
    ->Arg(kViewBalance)
    ->Arg(kViewBoids)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The editor open in a 960 x 600 host window for two seconds with nothing happening: arg 0 draws with
// the desktop OpenGL, arg 1 with the software renderer.
void BM_IdleEditorCpuShare(benchmark::State& state) {
    if (!haveDisplay()) {
        state.SkipWithError("no X server (xvfb)");
        return;
    }
    TempDataHome dataHome;
    tavix::test::TestRegistry registry;
    TavixUITestForceSoftwareRenderer(state.range(0) == 1);
    Display* display = XOpenDisplay(nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 600, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    auto plug = std::make_unique<Tavix>(iplug::InstanceInfo{});
    plug->OpenWindow(reinterpret_cast<void*>(parent));
    // Settle: the context, the font and the first frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const pthread_t editorThread = plug->mUI->uiThread.native_handle();

    double threadShare = 0.0, processShare = 0.0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double threadStart = threadCpuSeconds(editorThread);
        const double processStart = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        threadShare = (threadCpuSeconds(editorThread) - threadStart) / wall;
        processShare = (processCpuSeconds() - processStart) / wall;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_share_%"] = 100.0 * threadShare;
    state.counters["process_cpu_%"] = 100.0 * processShare;

    plug->CloseWindow();
    plug.reset();
    TavixUITestForceSoftwareRenderer(false);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
BENCHMARK(BM_IdleEditorCpuShare)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
