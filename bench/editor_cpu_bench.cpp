// What an open editor costs the machine: the editor in a real X window (a private Xvfb with a screen
// large enough for scale 1.5), the plug-in processing audio in real time on a thread of its own (48 kHz,
// blocks of 512) and, where asked, three other instances of its link group moving through the feature
// space (their registry slots written by a thread that stands in for their processes, once per
// analysis frame). After a settling time the process's CPU time is taken over a measuring window.
//
// Counters (all "%" are shares of one core over the window's wall-clock time):
//   editor_%        the process's CPU time (getrusage: every thread, the OpenGL driver's rasteriser
//                   threads included) less the audio thread's, the peers' thread's and the main
//                   thread's own: what the editor costs;
//   editor_thread_% the editor thread alone;
//   audio_%         the audio thread (reported, not part of editor_%);
//   xvfb_%          the X server's process (reported, not part of editor_%);
//   presents_per_s  frames handed to the window, counted where our code calls the window system:
//                   buffer swaps (the context's OpenGL), or copies into the software renderer's
//                   window (a frame drawn in parts makes one copy per part);
//   ms_per_present  editor CPU time per present: with everything changing all the time, a frame's
//                   cost;
//   load_1min       the machine's load average when the window started;
//   lp_threads      the software rasteriser's thread count (LP_NUM_THREADS, else one per core).
//
// Arguments: renderer (0 the context's OpenGL, Mesa's llvmpipe under Xvfb; 1 the software renderer
// forced), scale x 10, view mode, signal (0 a steady 997 Hz sine at -12 dBFS, 1 white noise at
// -12 dBFS RMS, 2 silence), moving peers. Options before the benchmark's own: --window=SECONDS (10),
// --settle=SECONDS (3). Without Xvfb every run is skipped.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "editor/peer_slots.h"
#include "editor/tavix_ui.h"
#include "editor/tavix_ui_testing.h"
#include "platform/pugl/pugl_testing.h"
#include "platform/pugl/xvfb_server.h"
#include "plugin/tavix_plugin.h"
#include "support/test_registry.h"

// After the project's headers: Xlib's macros would clash with their names.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <xcb/shm.h>

// ---------------------------------------------------------------------------------------------------
// Presented frames, counted where the editor's code hands a frame to the window system. These
// definitions take the place of the libraries' for the code linked into this program and pass every
// call on.

namespace {
std::atomic<long> sPresents{0};

template <typename F>
F nextSymbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto real = nextSymbol<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    sPresents.fetch_add(1, std::memory_order_relaxed);
    real(display, drawable);
}

extern "C" int XPutImage(Display* display, Drawable d, GC gc, XImage* image, int srcX, int srcY, int dstX,
                         int dstY, unsigned width, unsigned height) {
    static const auto real =
        nextSymbol<int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned)>(
            "XPutImage");
    sPresents.fetch_add(1, std::memory_order_relaxed);
    return real(display, d, gc, image, srcX, srcY, dstX, dstY, width, height);
}

extern "C" xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable,
                                               xcb_gcontext_t gc, uint16_t totalWidth, uint16_t totalHeight,
                                               uint16_t srcX, uint16_t srcY, uint16_t srcWidth,
                                               uint16_t srcHeight, int16_t dstX, int16_t dstY, uint8_t depth,
                                               uint8_t format, uint8_t sendEvent, xcb_shm_seg_t shmseg,
                                               uint32_t offset) {
    using Real = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t,
                                       uint16_t, uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                                       uint8_t, uint8_t, xcb_shm_seg_t, uint32_t);
    static const auto real = nextSymbol<Real>("xcb_shm_put_image");
    sPresents.fetch_add(1, std::memory_order_relaxed);
    return real(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY, depth,
                format, sendEvent, shmseg, offset);
}

namespace {

double sWindowSeconds = 10.0;
double sSettleSeconds = 3.0;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kAnalysisHop = 2048; // the peers publish once per analysis frame

pugl_test::XvfbServer* server() {
    static pugl_test::XvfbServer* instance = [] {
        auto* s = new pugl_test::XvfbServer;
        std::string message;
        if (s->start(message, "2048x1536x24") != pugl_test::XvfbServer::Result::Started) {
            delete s;
            return static_cast<pugl_test::XvfbServer*>(nullptr);
        }
        return s;
    }();
    return instance;
}

using bench::TempDataHome;

using bench::threadCpuSeconds;

double processCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds of another process (user and system), from /proc.
double otherProcessCpu(pid_t pid) {
    if (pid <= 0) return 0.0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0.0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int rasteriserThreads() {
    if (const char* value = std::getenv("LP_NUM_THREADS")) return std::atoi(value);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The host's audio thread: blocks of 512 at 48 kHz, each at its time. The signal has been playing for
// a while when the editor opens: 30 seconds of it go through the plug-in first, as fast as it takes
// them, so that the analysis has settled (the editor's own meters start afresh with the editor).
class AudioThread {
public:
    // signal: 0 the sine, 1 noise, 2 silence.
    AudioThread(Tavix& plug, int signal) : mPlug(plug), mSignal(signal) {
        for (int i = 0; i < static_cast<int>(30.0 * kSampleRate / kBlock); ++i)
            processBlock();
        mThread = std::thread([this] { run(); });
    }
    ~AudioThread() {
        mRunning.store(false);
        mThread.join();
    }
    pthread_t handle() { return mThread.native_handle(); }

private:
    void processBlock() {
        for (int i = 0; i < kBlock; ++i) {
            double v;
            if (mSignal == 1) {
                v = mUniform(mRandom);
            } else if (mSignal == 2) {
                v = 0.0;
            } else {
                v = 0.25 * std::sin(mPhase);
                mPhase = std::fmod(mPhase + kStep, 2.0 * kPi);
            }
            mInL[static_cast<std::size_t>(i)] = v;
            mInR[static_cast<std::size_t>(i)] = v;
        }
        double* in[2] = {mInL.data(), mInR.data()};
        double* out[2] = {mOutL.data(), mOutR.data()};
        mPlug.ProcessBuffers(in, 2, out, 2, kBlock);
    }

    void run() {
        auto next = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kBlock / kSampleRate));
        while (mRunning.load()) {
            processBlock();
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    static constexpr double kPi = 3.14159265358979323846;
    static constexpr double kStep = 2.0 * kPi * 997.0 / kSampleRate;
    Tavix& mPlug;
    int mSignal;
    std::vector<double> mInL = std::vector<double>(kBlock), mInR = std::vector<double>(kBlock);
    std::vector<double> mOutL = std::vector<double>(kBlock), mOutR = std::vector<double>(kBlock);
    std::mt19937 mRandom{7};
    // Uniform noise of RMS 0.25 (-12 dBFS): amplitude 0.25 * sqrt(3).
    std::uniform_real_distribution<double> mUniform{-0.4330127, 0.4330127};
    double mPhase = 0.0;
    std::atomic<bool> mRunning{true};
    std::thread mThread;
};

// Three other instances of the group, each publishing once per analysis frame as its own audio thread
// would: their dots circle slowly through the feature space.
class MovingPeers {
public:
    MovingPeers(tavix::FlockRegistry& reg, int ownSlot, int count) : mReg(reg) {
        for (int i = 0, slot = 0; i < count && slot < tavix::kNumPeerSlots; ++slot) {
            if (slot == ownSlot) continue;
            editor_test::PeerSpec spec;
            spec.token = 0x201u + static_cast<std::uint64_t>(i);
            static const char* const kNames[] = {"Bass", "Keys", "Hats"};
            spec.name = kNames[i % 3];
            editor_test::writePeer(reg, slot, spec);
            mSlots.push_back(slot);
            ++i;
        }
        if (!mSlots.empty()) mThread = std::thread([this] { run(); });
    }
    ~MovingPeers() {
        mRunning.store(false);
        if (mThread.joinable()) mThread.join();
    }
    pthread_t handle() { return mThread.joinable() ? mThread.native_handle() : pthread_self(); }
    bool running() const { return mThread.joinable(); }

private:
    void run() {
        const auto period =
            std::chrono::nanoseconds(static_cast<long long>(1e9 * kAnalysisHop / kSampleRate));
        auto next = std::chrono::steady_clock::now();
        for (long frame = 0; mRunning.load(); ++frame) {
            for (std::size_t p = 0; p < mSlots.size(); ++p) {
                const double t = static_cast<double>(frame) * kAnalysisHop / kSampleRate;
                const double angle = 0.6 * t + 2.1 * static_cast<double>(p);
                tavix::PeerRecord record;
                record.centroidHz = static_cast<float>(300.0 * std::pow(4.0, static_cast<double>(p)) *
                                                       std::exp2(0.8 * std::sin(angle)));
                record.rmsDb = static_cast<float>(-24.0 + 8.0 * std::cos(angle));
                record.crestDb = 10.0f;
                record.tiltDb = static_cast<float>(std::sin(angle));
                tavix::seqGuardedWrite(mReg.slots[mSlots[p]], record);
            }
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    tavix::FlockRegistry& mReg;
    std::vector<int> mSlots;
    std::atomic<bool> mRunning{true};
    std::thread mThread;
};

void pushButton(PuglView* view, PuglEventType type, double x, double y) {
    PuglEvent event{};
    event.button.type = type;
    event.button.x = x;
    event.button.y = y;
    event.button.button = 0;
    puglTestPushEvent(view, &event);
}

void BM_EditorCpu(benchmark::State& state) {
    pugl_test::XvfbServer* x = server();
    if (x == nullptr) {
        state.SkipWithError("no X server (xvfb)");
        return;
    }
    const bool software = state.range(0) != 0;
    const double scale = static_cast<double>(state.range(1)) / 10.0;
    const auto viewMode = static_cast<std::int32_t>(state.range(2));
    const int signal = static_cast<int>(state.range(3));
    const int peers = static_cast<int>(state.range(4));
    const int width = static_cast<int>(std::lround(960.0 * scale));
    const int height = static_cast<int>(std::lround(600.0 * scale));

    TempDataHome dataHome;
    tavix::test::TestRegistry registry;
    TavixUITestForceSoftwareRenderer(software);
    Display* display = XOpenDisplay(nullptr);
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    auto plug = std::make_unique<Tavix>(iplug::InstanceInfo{});
    plug->SetSampleRate(kSampleRate);
    plug->SetBlockSize(kBlock);
    plug->ResetProcessing();
    plug->mEditorWidth.store(width);
    plug->mEditorHeight.store(height);
    std::unique_ptr<MovingPeers> movingPeers;
    if (tavix::FlockRegistry* reg = plug->mEngine.shm.registry(); reg != nullptr && peers > 0)
        movingPeers = std::make_unique<MovingPeers>(*reg, plug->mEngine.shm.slot(), peers);
    auto audioThread = std::make_unique<AudioThread>(*plug, signal);
    AudioThread& audio = *audioThread;

    if (plug->OpenWindow(reinterpret_cast<void*>(parent)) == nullptr) {
        state.SkipWithError("the editor did not open");
    } else {
        TavixUI& ui = *plug->mUI;
        if (viewMode != kViewBoids) {
            // A press and release on the view's tab, then the pointer leaves: nothing stays hovered.
            const double tabX = (960.0 - 392.0 + 64.0 * viewMode + 30.0) * scale, tabY = 61.0 * scale;
            pushButton(ui.view, PUGL_BUTTON_PRESS, tabX, tabY);
            pushButton(ui.view, PUGL_BUTTON_RELEASE, tabX, tabY);
            PuglEvent out{};
            out.crossing.type = PUGL_POINTER_OUT;
            puglTestPushEvent(ui.view, &out);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(sSettleSeconds));

        const pthread_t editorThread = ui.uiThread.native_handle();
        double load[3] = {0.0, 0.0, 0.0};
        getloadavg(load, 3);
        for (auto _ : state) {
            const auto wallStart = std::chrono::steady_clock::now();
            const double process0 = processCpu(), audio0 = threadCpuSeconds(audio.handle());
            const double peers0 = movingPeers ? threadCpuSeconds(movingPeers->handle()) : 0.0;
            const double main0 = threadCpuSeconds(pthread_self()), editor0 = threadCpuSeconds(editorThread);
            const double xvfb0 = otherProcessCpu(x->pid());
            const long presents0 = sPresents.load();
            std::this_thread::sleep_for(std::chrono::duration<double>(sWindowSeconds));
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            const double audioCpu = threadCpuSeconds(audio.handle()) - audio0;
            const double peersCpu = movingPeers ? threadCpuSeconds(movingPeers->handle()) - peers0 : 0.0;
            const double mainCpu = threadCpuSeconds(pthread_self()) - main0;
            const double editorCpu = processCpu() - process0 - audioCpu - peersCpu - mainCpu;
            const long presents = sPresents.load() - presents0;
            state.SetIterationTime(wall);
            state.counters["editor_%"] = 100.0 * editorCpu / wall;
            state.counters["editor_thread_%"] = 100.0 * (threadCpuSeconds(editorThread) - editor0) / wall;
            state.counters["audio_%"] = 100.0 * audioCpu / wall;
            state.counters["xvfb_%"] = 100.0 * (otherProcessCpu(x->pid()) - xvfb0) / wall;
            state.counters["presents_per_s"] = static_cast<double>(presents) / wall;
            state.counters["ms_per_present"] =
                presents > 0 ? 1e3 * editorCpu / static_cast<double>(presents) : 0.0;
        }
        state.counters["load_1min"] = load[0];
        state.counters["lp_threads"] = rasteriserThreads();
        state.counters["peers"] = movingPeers && movingPeers->running() ? peers : 0;
    }

    plug->CloseWindow();
    audioThread.reset();
    movingPeers.reset();
    plug.reset();
    TavixUITestForceSoftwareRenderer(false);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

// renderer, scale x 10, view, signal, peers
void editorCases(benchmark::internal::Benchmark* b) {
    for (int renderer : {0, 1}) {
        for (int scale : {10, 15}) {
            b->Args({renderer, scale, kViewBoids, 0, 0});     // a steady sine, nothing touched
            b->Args({renderer, scale, kViewNone, 0, 0});      // the same with the visualisers off
            b->Args({renderer, scale, kViewBoids, 1, 0});     // noise alone
            b->Args({renderer, scale, kViewBoids, 1, 3});     // noise, three moving peers
            b->Args({renderer, scale, kViewWaterfall, 1, 0}); // the Waterfall with noise
            b->Args({renderer, scale, kViewBoids, 2, 0});     // silence: nothing at all moves
        }
    }
}
BENCHMARK(BM_EditorCpu)
    ->ArgNames({"soft", "scale", "view", "signal", "peers"})
    ->Apply(editorCases)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Takes this program's own options out of argv.
void parseOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--window=", 9) == 0) {
            sWindowSeconds = std::atof(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--settle=", 9) == 0) {
            sSettleSeconds = std::atof(argv[i] + 9);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    parseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
