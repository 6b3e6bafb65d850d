/*
 * Implements the editor host's audio thread and its cost measurement. HostAudio activates the
 * plug-in on the caller's thread and then starts its own thread. That thread duplicates a handle
 * to itself, starts processing and runs the pre-roll flat out. Only then does it set mState to 1,
 * which releases the constructor's wait, and it paces one block per period until the destructor
 * clears mRunning. measureEditorCost samples process CPU time, per-thread CPU time and the present
 * count before and after pumping the host window, and turns the differences into shares of one
 * core.
 */
#include "editor_host/editor_cost.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "editor_host/frame_capture.h"

namespace tavix::editorhost {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Phase advance per sample for 997 Hz at 48 kHz: 2π·997/48000 ≈ 0.1305 rad.
constexpr double kSineStep = 2.0 * kPi * 997.0 / HostAudio::kSampleRate;

double seconds(FILETIME time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts 100-nanosecond units, so 10,000,000 of them make one second.
    return static_cast<double>(value.QuadPart) * 1e-7;
}

// User and kernel time of a thread or of the whole process.
double threadCpuSeconds(HANDLE thread) {
    FILETIME created{}, exited{}, kernel{}, user{};
    // A null handle, such as no editor thread found, yields 0 at both ends of the window, so its
    // difference is 0.
    if (thread == nullptr || !::GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0.0;
    return seconds(kernel) + seconds(user);
}

double processCpuSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    return seconds(kernel) + seconds(user);
}

} // namespace

bool parseSignal(const std::string& name, Signal& signal) {
    if (name == "sine") {
        signal = Signal::kSine;
    } else if (name == "noise") {
        signal = Signal::kNoise;
    } else if (name == "silence") {
        signal = Signal::kSilence;
    } else {
        return false;
    }
    return true;
}

HostAudio::HostAudio(PluginEditor& plugin, Signal signal, double preRollSeconds)
    : mPlugin(plugin), mSignal(signal), mPreRollSeconds(preRollSeconds), mInL(kBlock), mInR(kBlock),
      mOutL(kBlock), mOutR(kBlock) {
    if (!mPlugin.activate(kSampleRate, kBlock)) throw std::runtime_error("the plug-in refused to activate");
    mThread = std::thread([this] { run(); });
    // Sleeps in 1 ms steps until the audio thread sets mState to 1 (pre-roll done, or a processing
    // error) or to -1 (startProcessing refused).
    while (mState.load() == 0)
        ::Sleep(1);
    // The destructor does not run when a constructor throws, so the thread is joined, its handle
    // closed and the plug-in deactivated here.
    if (mState.load() < 0) {
        mThread.join();
        if (mThreadHandle != nullptr) ::CloseHandle(mThreadHandle);
        mPlugin.deactivate();
        throw std::runtime_error("the plug-in refused to start processing");
    }
}

HostAudio::~HostAudio() {
    mRunning.store(false);
    mThread.join();
    ::CloseHandle(mThreadHandle);
    mPlugin.deactivate();
}

void HostAudio::processBlock() {
    for (std::size_t i = 0; i < mInL.size(); ++i) {
        double v = 0.0;
        if (mSignal == Signal::kNoise) {
            v = mUniform(mRandom);
        } else if (mSignal == Signal::kSine) {
            v = 0.25 * std::sin(mPhase);
            // Wrapping keeps the phase within [0, 2π), so sin keeps its precision over long runs
            // instead of working on an ever-growing argument.
            mPhase = std::fmod(mPhase + kSineStep, 2.0 * kPi);
        }
        mInL[i] = static_cast<float>(v);
        mInR[i] = static_cast<float>(v);
    }
    float* in[2] = {mInL.data(), mInR.data()};
    float* out[2] = {mOutL.data(), mOutR.data()};
    mPlugin.process(in, out, kBlock);
    // Any non-finite sample clears mFinite for good; nothing sets it back to true.
    for (std::size_t i = 0; i < mOutL.size(); ++i)
        if (!std::isfinite(mOutL[i]) || !std::isfinite(mOutR[i])) mFinite.store(false);
    mBlocks.fetch_add(1, std::memory_order_relaxed);
}

void HostAudio::run() {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &mThreadHandle,
                      THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
    if (!mPlugin.startProcessing()) {
        mState.store(-1);
        return;
    }
    try {
        // With the default 30 s: 30·48000/512 = 2812.5, rounded to 2813 blocks.
        const long preRoll = std::lround(mPreRollSeconds * kSampleRate / kBlock);
        for (long i = 0; i < preRoll; ++i)
            processBlock();
        mState.store(1);
        // 1e9·512/48000 ≈ 10,666,666 ns per block, truncated by the cast.
        const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * kBlock / kSampleRate));
        auto next = std::chrono::steady_clock::now();
        while (mRunning.load()) {
            processBlock();
            // Deadlines advance from the previous deadline, not from now, so processing time does
            // not add drift; a late block makes sleep_until return at once and the following
            // blocks catch up.
            next += period;
            std::this_thread::sleep_until(next);
        }
    } catch (const std::exception&) {
        // A processing error: the audio stops, and the output counts as broken.
        mFinite.store(false);
        // Setting 1 here also releases the constructor's wait when the error strikes during the
        // pre-roll.
        mState.store(1);
    }
    mPlugin.stopProcessing();
}

EditorCost measureEditorCost(HostWindow& window, PluginEditor& editor, const HostAudio& audio,
                             double seconds) {
    HANDLE editorThread = nullptr;
    const std::vector<HWND> views = window.children();
    if (!views.empty())
        editorThread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE,
                                    ::GetWindowThreadProcessId(views.front(), nullptr));
    // The pseudo-handle works because every threadCpuSeconds call on it runs on this same thread.
    const HANDLE mainThread = ::GetCurrentThread();

    const auto start = std::chrono::steady_clock::now();
    const double process0 = processCpuSeconds(), audio0 = threadCpuSeconds(audio.thread());
    const double main0 = threadCpuSeconds(mainThread), editor0 = threadCpuSeconds(editorThread);
    const long presents0 = presentsSoFar();
    window.pumpFor(seconds, [&] { editor.idle(); });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processCpu = processCpuSeconds() - process0;
    const double audioCpu = threadCpuSeconds(audio.thread()) - audio0;
    const double mainCpu = threadCpuSeconds(mainThread) - main0;
    const double editorThreadCpu = threadCpuSeconds(editorThread) - editor0;
    const long presents = presentsSoFar() - presents0;
    if (editorThread != nullptr) ::CloseHandle(editorThread);

    EditorCost cost;
    cost.seconds = wall;
    const double percent = wall > 0.0 ? 100.0 / wall : 0.0;
    cost.processPercent = processCpu * percent;
    cost.audioPercent = audioCpu * percent;
    cost.hostMainPercent = mainCpu * percent;
    // A remainder: process 40%, audio 12% and main 8% leave 20%, which also takes in any other
    // threads.
    cost.editorPercent = (processCpu - audioCpu - mainCpu) * percent;
    cost.editorThreadPercent = editorThreadCpu * percent;
    cost.presents = presents;
    cost.presentsPerSecond = wall > 0.0 ? static_cast<double>(presents) / wall : 0.0;
    cost.msPerPresent =
        presents > 0 ? 1e3 * (processCpu - audioCpu - mainCpu) / static_cast<double>(presents) : 0.0;
    return cost;
}

} // namespace tavix::editorhost
