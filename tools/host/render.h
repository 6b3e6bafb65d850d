// The offline render: one plug-in instance per track, all created in this process, linked through
// the flock registry, processed together block by block on one audio thread as a host does.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "host/features.h"
#include "host/plugin_instance.h"

namespace tavix::host {

struct TrackSpec {
    std::string source; // a sound file, or "gen:<stem>"
    std::string label;  // empty: made from the source
    PluginFormat format = PluginFormat::kClap;
    int linkSlot = -1;                                  // -1: 0, or what a loaded state holds
    std::vector<std::pair<std::string, double>> params; // parameter name or number, plain value
    std::string loadState;
    std::string saveState;
    std::string output; // empty: <outDir>/<label>.tavix.wav
};

struct RenderOptions {
    std::string clapPath;
    std::string vst3Path;
    std::string outDir = ".";
    double sampleRate = 0.0; // for generated tracks; 0: the files' rate, else 48000
    double seconds = 20.0;   // length of a render made of generated tracks only
    int blockSize = 512;
    bool writeMixes = true; // mix-dry.wav and mix-tavix.wav in outDir
    bool realTime = false;  // blocks at the pace of the audio, as a host plays, instead of at full speed
};

struct Corrections {
    bool valid = false;
    double tiltDb = 0.0;
    double gainDb = 0.0;
    double pan = 0.0;
    double transientDb = 0.0;
};

struct TrackResult {
    std::string label;
    PluginFormat format = PluginFormat::kClap;
    int linkSlot = 0;
    TrackFeatures before;
    TrackFeatures after;
    Corrections corrections; // mean over the second half of the render
    std::string output;
};

struct RenderResult {
    double sampleRate = 0.0;
    double seconds = 0.0;
    int blockSize = 0;
    std::vector<TrackResult> tracks;
    std::vector<std::string> written; // every file written, in order
    int foreignPeers = 0;             // live instances of other processes in the tracks' link slots
};

// Called on the main thread with the fraction done (0..1).
using ProgressFn = std::function<void(double)>;

// Renders the tracks. Throws HostError with the reason and exit code; when it throws, no output
// file exists under its final name. `cancel` (may be null) stops the render (kExitInterrupted).
RenderResult render(const std::vector<TrackSpec>& tracks, const RenderOptions& options,
                    const ProgressFn& progress, const std::atomic<bool>* cancel);

// The before/after table.
void printReport(std::ostream& out, const RenderResult& result);

} // namespace tavix::host
