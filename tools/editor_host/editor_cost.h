// What an open editor costs the machine while the plug-in processes audio, as the editor host measures
// it: the host's audio thread (a steady sine, white noise or silence through the plug-in in real time)
// and the CPU time of the process over a measuring window, less the threads that are not the editor's.
//
// Threads: HostAudio and measureEditorCost are made and called on the host's main thread.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor_host/editor_host.h"

namespace tavix::editorhost {

// The signals of the audio thread, each at -12 dBFS on both channels: a 997 Hz sine of amplitude 0.25,
// uniform white noise of RMS 0.25, and silence.
enum class Signal { kSine, kNoise, kSilence };

// "sine", "noise" or "silence"; false for anything else.
bool parseSignal(const std::string& name, Signal& signal);

// The host's audio thread: activates the plug-in (48 kHz, blocks of 512 frames, stereo) and processes
// `signal` through it on a thread of its own, each block at its time, until destroyed; then stops
// processing and deactivates the plug-in. The signal has been playing for a while when the
// constructor returns: `preRollSeconds` of it go through the plug-in first, as fast as it takes them.
// Throws when the plug-in refuses to activate or to start processing.
class HostAudio {
public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlock = 512;

    HostAudio(PluginEditor& plugin, Signal signal, double preRollSeconds = 30.0);
    ~HostAudio();
    HostAudio(const HostAudio&) = delete;
    HostAudio& operator=(const HostAudio&) = delete;

    // The audio thread (for its CPU time).
    HANDLE thread() const { return mThreadHandle; }
    // Blocks processed so far (the pre-roll's included), and whether every output sample of them was
    // finite.
    long blocks() const { return mBlocks.load(std::memory_order_relaxed); }
    bool outputFinite() const { return mFinite.load(std::memory_order_relaxed); }

private:
    void run();
    void processBlock();

    PluginEditor& mPlugin;
    const Signal mSignal;
    const double mPreRollSeconds;
    std::vector<float> mInL, mInR, mOutL, mOutR;
    double mPhase = 0.0;
    std::mt19937 mRandom{7};
    // Uniform noise of RMS 0.25: amplitude 0.25 * sqrt(3).
    std::uniform_real_distribution<double> mUniform{-0.4330127, 0.4330127};
    std::atomic<long> mBlocks{0};
    std::atomic<bool> mFinite{true};
    std::atomic<int> mState{0}; // 0 starting, 1 running, -1 failed to start
    std::atomic<bool> mRunning{true};
    HANDLE mThreadHandle = nullptr;
    std::thread mThread;
};

// The figures of one measuring window. "%" is a share of one core over the window's wall-clock time.
struct EditorCost {
    double seconds = 0.0;             // the window's wall-clock time
    double processPercent = 0.0;      // the whole process (GetProcessTimes: user and kernel, every thread)
    double audioPercent = 0.0;        // the host's audio thread
    double hostMainPercent = 0.0;     // the host's main thread: its window's messages, the plug-in's
                                      // main-thread callbacks (the VST3 view's timer among them)
    double editorPercent = 0.0;       // the process less the audio thread and the host's main thread
    double editorThreadPercent = 0.0; // the editor thread alone (part of editorPercent)
    long presents = 0;                // frames handed to the window system (frame_capture.h)
    double presentsPerSecond = 0.0;
    double msPerPresent = 0.0; // editorPercent's CPU time per present
};

// Runs the host's window (and the plug-in's main-thread duties) for `seconds` and measures. The
// editor thread is the one that made the host window's first child (the editor's view); the presents
// are counted only when the module's frames are captured (captureOpenGlFrames).
EditorCost measureEditorCost(HostWindow& window, PluginEditor& editor, const HostAudio& audio,
                             double seconds);

} // namespace tavix::editorhost
