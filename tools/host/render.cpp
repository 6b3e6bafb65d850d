/*
 * Renders a list of tracks offline through plug-in instances. It reads or generates each track's
 * input, settles one sample rate and length, and reserves every output path up front. It then
 * creates one instance per track from at most one CLAP and one VST3 module and applies state and
 * parameters. A worker thread processes all instances block by block while the calling thread
 * services idle calls, main-thread messages and progress. Registry corrections and before/after
 * features over the second half fill a RenderResult, and files go to temporary names, committed
 * together at the end.
 */
#include "host/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <thread>

#include "host/audio_file.h"
#include "host/clap_host.h"
#include "host/file_path.h"
#include "host/host_error.h"
#include "host/host_platform.h"
#include "host/registry_probe.h"
#include "host/stems.h"
#include "host/vst3_host.h"

namespace tavix::host {

namespace fs = std::filesystem;

namespace {

// A source starting with this prefix names a generated stem instead of a file; render strips it
// with substr(4), which matches its four characters.
constexpr const char* kGeneratedPrefix = "gen:";
// Looked up by name on every instance; an instance without it makes render throw kExitModule.
constexpr const char* kLinkSlotParam = "Link Slot";

// Working state of one track: input is the dry audio (read or generated), outL/outR take the
// processed audio of the same length, slot/haveSlot hold the registry slot claimed for this
// instance, and sums adds tilt, gain, pan and transient readings in that order while samples
// counts them, so each mean is sums[i] / samples.
struct Track {
    TrackSpec spec;
    std::string label;
    StereoAudio input;
    std::vector<float> outL;
    std::vector<float> outR;
    std::unique_ptr<PluginInstance> instance;
    SlotRef slot;
    bool haveSlot = false;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    long samples = 0;
};

// rfind from position 0 can only match at the start, so "gen:kick" matches while "my-gen:kick"
// does not.
bool isGenerated(const std::string& source) {
    return source.rfind(kGeneratedPrefix, 0) == 0;
}

// Builds the list shown in the unknown-stem error, in catalog order, e.g. "gen:kick, gen:bass,
// ...".
std::string stemList() {
    std::string names;
    for (const StemInfo& info : stemCatalog()) {
        if (!names.empty()) names += ", ";
        names += std::string(kGeneratedPrefix) + info.name;
    }
    return names;
}

// Generated sources keep the stem name ("gen:pad" gives "pad"); files use the file name without
// folder or extension ("a/drums.wav" gives "drums"), else "track".
std::string defaultLabel(const std::string& source) {
    if (isGenerated(source)) return source.substr(std::char_traits<char>::length(kGeneratedPrefix));
    const std::string stem = utf8FromPath(pathFromUtf8(source).stem());
    return stem.empty() ? "track" : stem;
}

// %g drops trailing zeros: 48000 prints as "48000 Hz", 44100.5 as "44100.5 Hz".
std::string formatRate(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", rate);
    return text;
}

// Key for comparing inputs with outputs so that two spellings of one file collide;
// weakly_canonical accepts a tail that does not exist yet, as with outputs. On a filesystem error
// the text is returned unchanged and compared as written.
std::string canonical(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(pathFromUtf8(path), ec), ec);
    return ec ? path : utf8FromPath(p);
}

} // namespace

RenderResult render(const std::vector<TrackSpec>& specs, const RenderOptions& options,
                    const ProgressFn& progress, const std::atomic<bool>* cancel) {
    if (specs.empty()) throw HostError(kExitUsage, "no tracks given");
    // The upper bound keeps every block length representable in the int handed to process().
    if (options.blockSize < 1 || options.blockSize > 65536)
        throw HostError(kExitUsage, "the block size must lie in 1..65536");

    // Modules first, so that they outlive the instances made from them (members are destroyed in
    // reverse order).
    std::unique_ptr<ClapModule> clapModule;
    std::unique_ptr<Vst3Module> vst3Module;
    // Tracks stay in spec order, so index i ties specs, tracks, audioOut and stateOut together.
    std::vector<Track> tracks(specs.size());

    // Inputs: files set the rate and the length; generated stems follow them.
    double fileRate = 0.0;
    // Only names the file that fixed fileRate, for the mismatch messages.
    std::string rateSource;
    // Length of the longest file in frames; stays 0 when every track is generated.
    std::size_t frames = 0;
    std::set<std::string> labels;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        Track& t = tracks[i];
        t.spec = specs[i];
        if (t.spec.linkSlot < -1 || t.spec.linkSlot > 4)
            throw HostError(kExitUsage, "link slots are 0..4 (track " + t.spec.source + ")");
        std::string label = t.spec.label.empty() ? defaultLabel(t.spec.source) : t.spec.label;
        std::string unique = label;
        // Repeated labels get a suffix from 2 on: three "drums" become "drums", "drums-2",
        // "drums-3"; a later label "drums-2" then becomes "drums-2-2".
        for (int n = 2; labels.count(unique); ++n)
            unique = label + "-" + std::to_string(n);
        labels.insert(unique);
        t.label = unique;
        // Generated stems are only checked here; they are rendered once the rate and length are
        // known.
        if (isGenerated(t.spec.source)) {
            Stem stem;
            if (!stemByName(t.spec.source.substr(4), stem))
                throw HostError(kExitUsage,
                                "unknown generated stem " + t.spec.source + " (known: " + stemList() + ")");
            continue;
        }
        t.input = readAudioFile(t.spec.source);
        // The first file fixes the rate; every later file must match it exactly, with no
        // resampling.
        if (fileRate == 0.0) {
            fileRate = t.input.sampleRate;
            rateSource = t.spec.source;
        } else if (t.input.sampleRate != fileRate) {
            throw HostError(kExitInput, "sample rates differ: " + rateSource + " is " + formatRate(fileRate) +
                                            ", " + t.spec.source + " is " + formatRate(t.input.sampleRate));
        }
        frames = std::max(frames, t.input.frames());
    }
    // An explicit rate only matters for generated tracks; when files exist it must equal theirs.
    if (fileRate > 0.0 && options.sampleRate > 0.0 && options.sampleRate != fileRate)
        throw HostError(kExitInput, "sample rates differ: --rate asks for " + formatRate(options.sampleRate) +
                                        ", " + rateSource + " is " + formatRate(fileRate));
    // Rate: the files' rate, else the option, else 48000; only generated tracks and no option
    // gives 48000 Hz.
    const double rate = fileRate > 0.0 ? fileRate : (options.sampleRate > 0.0 ? options.sampleRate : 48000.0);
    if (rate < 8000.0 || rate > 384000.0)
        throw HostError(kExitUsage, "the sample rate must lie in 8000..384000 Hz");
    if (frames == 0) {
        // Only when no file was read. The !(x > 0) form also rejects NaN; 20 s at 48000 Hz gives
        // 960000 frames.
        if (!(options.seconds > 0.0) || options.seconds > 3600.0)
            throw HostError(kExitUsage, "the length must lie between 0 and 3600 seconds");
        frames = static_cast<std::size_t>(std::llround(options.seconds * rate));
        // A tiny length can round to nothing, e.g. 0.00001 s at 8000 Hz gives 0 frames.
        if (frames == 0) throw HostError(kExitUsage, "the render would be empty");
    }
    // Cancellation for the setup phases; the audio thread polls the flag itself so that it can
    // stop processing before anything is thrown.
    const auto checkCancel = [cancel] {
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw HostError(kExitInterrupted, "interrupted; nothing was written");
    };
    for (Track& t : tracks) {
        checkCancel();
        if (isGenerated(t.spec.source)) {
            Stem stem;
            // The name was validated in the first loop, so the result is not checked again.
            stemByName(t.spec.source.substr(4), stem);
            renderStem(stem, rate, frames, t.input.left, t.input.right);
            t.input.sampleRate = rate;
        } else {
            // Shorter files are padded with silence so every input holds exactly frames samples,
            // since process() reads pos..pos+n from each.
            t.input.left.resize(frames, 0.0f);
            t.input.right.resize(frames, 0.0f);
        }
        // Output buffers get the full length now; the audio thread only writes into them.
        t.outL.assign(frames, 0.0f);
        t.outR.assign(frames, 0.0f);
    }

    // Outputs: every final path distinct and none of them an input; each folder checked now.
    std::error_code ec;
    const fs::path outDir = pathFromUtf8(options.outDir);
    // ec is reused, so an existing folder skips creation and only a failed create is reported.
    if (!fs::is_directory(outDir, ec)) {
        fs::create_directories(outDir, ec);
        if (ec)
            throw HostError(kExitOutput,
                            "cannot create the output folder " + options.outDir + ": " + ec.message());
    }
    // Each PendingOutput sits behind a unique_ptr so references returned by addOutput stay valid
    // while the vector grows; this order is also the commit order.
    std::vector<std::unique_ptr<PendingOutput>> pending;
    std::set<std::string> outputs;
    // Canonical paths of every file read: audio sources and loaded states, which no output may
    // replace.
    std::set<std::string> inputs;
    for (const Track& t : tracks) {
        if (!isGenerated(t.spec.source)) inputs.insert(canonical(t.spec.source));
        if (!t.spec.loadState.empty()) inputs.insert(canonical(t.spec.loadState));
    }
    // Rejects a path equal to an input or to an earlier output, then reserves it; the order of
    // calls becomes the order of result.written.
    const auto addOutput = [&](const std::string& path) -> PendingOutput& {
        const std::string key = canonical(path);
        if (inputs.count(key)) throw HostError(kExitUsage, "output " + path + " would replace an input");
        if (!outputs.insert(key).second)
            throw HostError(kExitUsage, "two outputs would be written to " + path);
        pending.push_back(std::make_unique<PendingOutput>(path));
        return *pending.back();
    };
    std::vector<PendingOutput*> audioOut(tracks.size(), nullptr);
    std::vector<PendingOutput*> stateOut(tracks.size(), nullptr);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks[i];
        // Default output, e.g. label "drums" with outDir "out" gives "out/drums.tavix.wav"; unique
        // labels keep defaults apart, while explicit paths are checked by addOutput.
        if (t.spec.output.empty())
            t.spec.output = utf8FromPath(outDir / pathFromUtf8(t.label + ".tavix.wav"));
        audioOut[i] = &addOutput(t.spec.output);
        if (!t.spec.saveState.empty()) stateOut[i] = &addOutput(t.spec.saveState);
    }
    PendingOutput* mixDry = nullptr;
    PendingOutput* mixWet = nullptr;
    if (options.writeMixes) {
        // Registered after the tracks, so a clash with an explicit track output is reported
        // against the mix path.
        mixDry = &addOutput(utf8FromPath(outDir / "mix-dry.wav"));
        mixWet = &addOutput(utf8FromPath(outDir / "mix-tavix.wav"));
    }

    // Modules and instances, created one by one so that each one's registry slot can be told.
    for (Track& t : tracks) {
        // A module is loaded only for a format some track uses, and once per format; a used format
        // without a path is a usage error.
        if (t.spec.format == PluginFormat::kClap && !clapModule) {
            if (options.clapPath.empty()) throw HostError(kExitUsage, "no CLAP module given (--clap)");
            clapModule = std::make_unique<ClapModule>(options.clapPath);
        }
        if (t.spec.format == PluginFormat::kVst3 && !vst3Module) {
            if (options.vst3Path.empty()) throw HostError(kExitUsage, "no VST3 module given (--vst3)");
            vst3Module = std::make_unique<Vst3Module>(options.vst3Path);
        }
    }
    // Slots present before any instance exists are recorded first so that none of them is
    // attributed to a track.
    RegistryProbe probe;
    std::set<std::pair<int, std::uint64_t>> knownSlots;
    if (probe.map()) {
        for (const SlotRef& s : probe.ownSlots())
            knownSlots.insert({s.slot, s.token});
    }
    // The registry is re-read after each creation; the first slot not seen before is taken as the
    // new instance's. If the registry cannot be mapped, no track gets a slot and its corrections
    // stay invalid.
    for (Track& t : tracks) {
        checkCancel();
        if (t.spec.format == PluginFormat::kClap)
            t.instance = clapModule->create();
        else
            t.instance = vst3Module->create();
        if (probe.map()) {
            for (const SlotRef& s : probe.ownSlots()) {
                if (knownSlots.insert({s.slot, s.token}).second && !t.haveSlot) {
                    t.slot = s;
                    t.haveSlot = true;
                }
            }
        }
    }

    // Settings: a saved state first, then the link slot and the parameters given.
    for (Track& t : tracks) {
        // Order matters: state first, then link slot, then parameters, so explicit values override
        // what a state holds.
        PluginInstance& p = *t.instance;
        const std::string where = " (track " + t.label + ")";
        if (!t.spec.loadState.empty()) {
            const std::vector<unsigned char> state = readBinaryFile(t.spec.loadState);
            try {
                p.loadState(state);
            } catch (const HostError& e) {
                throw HostError(e.code(), std::string(e.what()) + " from " + t.spec.loadState + where);
            }
        }
        const int slotParam = p.findParam(kLinkSlotParam);
        if (slotParam < 0) throw HostError(kExitModule, "the plug-in has no \"Link Slot\" parameter");
        // The slot is written when given, or when no state was loaded (then 0); with a loaded
        // state and linkSlot -1 the state's slot is kept.
        if (t.spec.linkSlot >= 0 || t.spec.loadState.empty())
            p.setParam(slotParam, std::max(0, t.spec.linkSlot));
        for (const auto& [name, value] : t.spec.params) {
            const int index = p.findParam(name);
            if (index < 0) throw HostError(kExitUsage, "Tavix has no parameter \"" + name + "\"" + where);
            // A refused value is reported with the bounds of the same index from params().
            if (!p.setParam(index, value)) {
                const ParamInfo& info = p.params()[static_cast<std::size_t>(index)];
                char range[96];
                std::snprintf(range, sizeof range, "%g..%g", info.minValue, info.maxValue);
                throw HostError(kExitUsage, info.name + " takes values in " + range + where);
            }
        }
        // Activated with the maximum block size; the last block may be shorter.
        p.activate(rate, options.blockSize);
    }

    // The audio thread: every instance gets its block in turn, as in a host's mixer.
    std::atomic<std::size_t> done{0};
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    bool interrupted = false;
    // Captures locals by reference; join below keeps the thread from outliving them.
    std::thread audio([&] {
        try {
            for (Track& t : tracks)
                t.instance->startProcessing();
            // Corrections come only from blocks starting at or after half: 960000 frames gives
            // half 480000.
            const std::size_t half = frames / 2;
            const auto started = std::chrono::steady_clock::now();
            for (std::size_t pos = 0; pos < frames;) {
                // Each block waits for its start time measured from started: pos 48000 at 48000 Hz
                // waits until 1 s in.
                if (options.realTime)
                    std::this_thread::sleep_until(
                        started + std::chrono::duration<double>(static_cast<double>(pos) / rate));
                // Sets a flag instead of throwing; break leaves the block loop, so stopProcessing
                // still runs, and the main thread throws after join.
                if (cancel && cancel->load(std::memory_order_relaxed)) {
                    interrupted = true;
                    break;
                }
                // Each block is blockSize long except the last: 1000 frames with blocks of 512
                // gives 512, then 488.
                const int n = static_cast<int>(
                    std::min<std::size_t>(static_cast<std::size_t>(options.blockSize), frames - pos));
                // Every track processes the same block before the position moves on, so linked
                // instances cover the same stretch of time.
                for (Track& t : tracks) {
                    float* in[2] = {t.input.left.data() + pos, t.input.right.data() + pos};
                    float* out[2] = {t.outL.data() + pos, t.outR.data() + pos};
                    t.instance->process(in, out, n);
                    PeerRecord record;
                    // One registry reading per track per block, taken right after that instance
                    // processed it; samples therefore counts blocks.
                    if (pos >= half && t.haveSlot && probe.read(t.slot, record)) {
                        t.sums[0] += record.tiltDb;
                        t.sums[1] += record.gainDb;
                        t.sums[2] += record.pan;
                        t.sums[3] += record.transientDb;
                        ++t.samples;
                    }
                }
                pos += static_cast<std::size_t>(n);
                done.store(pos, std::memory_order_relaxed);
            }
            for (Track& t : tracks)
                t.instance->stopProcessing();
        } catch (...) {
            // Any exception is kept for the main thread; finished is still set below so the wait
            // loop ends.
            failure = std::current_exception();
        }
        finished.store(true, std::memory_order_release);
    });
    // The calling thread services idle and main-thread messages and reports done/frames (0..1)
    // every 20 ms until the audio thread finishes.
    while (!finished.load(std::memory_order_acquire)) {
        for (Track& t : tracks)
            t.instance->idle();
        dispatchMainThreadMessages();
        if (progress)
            progress(static_cast<double>(done.load(std::memory_order_relaxed)) / static_cast<double>(frames));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    audio.join();
    // A failure outranks an interruption; no file has been written at this point.
    if (failure) std::rethrow_exception(failure);
    if (interrupted) throw HostError(kExitInterrupted, "interrupted; nothing was written");
    if (progress) progress(1.0);

    RenderResult result;
    result.sampleRate = rate;
    result.seconds = static_cast<double>(frames) / rate;
    result.blockSize = options.blockSize;
    std::set<std::uint32_t> usedSlots;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks[i];
        t.instance->deactivate();
        // The state goes to the temporary path now and is committed with all other outputs at the
        // end.
        if (stateOut[i]) writeBinaryFile(stateOut[i]->tempPath(), t.instance->saveState());
        TrackResult r;
        r.label = t.label;
        r.format = t.instance->format();
        double slot = 0.0;
        const int slotParam = t.instance->findParam(kLinkSlotParam);
        // Reports the parameter's value after the render, which may come from a loaded state; if
        // it cannot be read, linkSlot stays 0.
        if (slotParam >= 0 && t.instance->paramValue(slotParam, slot)) r.linkSlot = static_cast<int>(slot);
        // Distinct slots, so the registry is asked once per slot for foreign peers.
        usedSlots.insert(static_cast<std::uint32_t>(r.linkSlot));
        // Features over the same second half as the corrections, once the flock has settled, so
        // that the table's corrections and the measured change describe the same audio.
        const std::size_t half = frames / 2;
        // before measures the padded dry input, after the plug-in output, both over frames - half
        // samples: 1001 frames gives half 500 and 501 measured.
        r.before =
            measureFeatures(t.input.left.data() + half, t.input.right.data() + half, frames - half, rate);
        r.after = measureFeatures(t.outL.data() + half, t.outR.data() + half, frames - half, rate);
        // Without readings (no slot, or none from the second half) corrections.valid stays false
        // and the report says so.
        if (t.samples > 0) {
            const double n = static_cast<double>(t.samples);
            r.corrections = {true, t.sums[0] / n, t.sums[1] / n, t.sums[2] / n, t.sums[3] / n};
        }
        r.output = t.spec.output;
        result.tracks.push_back(r);
    }
    if (probe.map()) {
        for (std::uint32_t slot : usedSlots)
            result.foreignPeers += probe.foreignPeers(slot);
    }

    // Files: every one written under its temporary name first, then all renamed into place.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        writeWavFile(audioOut[i]->tempPath(), tracks[i].outL.data(), tracks[i].outR.data(), frames, rate);
    // Both mixes share one pair of buffers: pass 0 sums every input, pass 1 every output,
    // unscaled; mixWet is set whenever mixDry is.
    if (mixDry) {
        std::vector<float> l(frames, 0.0f);
        std::vector<float> r(frames, 0.0f);
        for (int pass = 0; pass < 2; ++pass) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            for (const Track& t : tracks) {
                const std::vector<float>& srcL = pass == 0 ? t.input.left : t.outL;
                const std::vector<float>& srcR = pass == 0 ? t.input.right : t.outR;
                for (std::size_t k = 0; k < frames; ++k) {
                    l[k] += srcL[k];
                    r[k] += srcR[k];
                }
            }
            writeWavFile((pass == 0 ? mixDry : mixWet)->tempPath(), l.data(), r.data(), frames, rate);
        }
    }
    // Commits in registration order, and written lists the final paths in that same order.
    for (auto& out : pending) {
        out->commit();
        result.written.push_back(out->finalPath());
    }
    return result;
}

// Prints a title line, two header rows, a 124-character rule and one row per track; snprintf
// truncates rows to the 512-byte buffer and %-10.10s cuts labels to ten characters.
void printReport(std::ostream& out, const RenderResult& result) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "Tavix offline render: %zu track%s, %g Hz, %.1f s, blocks of %d samples\n\n",
                  result.tracks.size(), result.tracks.size() == 1 ? "" : "s", result.sampleRate,
                  result.seconds, result.blockSize);
    out << line;
    std::snprintf(line, sizeof line, "%-10s %-4s %4s | %-15s | %-15s | %-15s | %-13s | %-33s\n", "", "",
                  "link", "centroid (Hz)", "RMS (dBFS)", "balance", "crest (dB)", "corrections (mean)");
    out << line;
    std::snprintf(line, sizeof line,
                  "%-10s %-4s %4s | %7s %7s | %7s %7s | %7s %7s | %6s %6s | %7s %7s %7s %9s\n", "track",
                  "fmt", "slot", "before", "after", "before", "after", "before", "after", "before", "after",
                  "EQ tilt", "gain", "pan", "transient");
    out << line;
    out << std::string(124, '-') << "\n";
    for (const TrackResult& t : result.tracks) {
        const auto centroid = [](const TrackFeatures& f) {
            char text[16];
            // With no active frames the centroid is shown as "-" instead of a number.
            if (f.activeFrames > 0)
                std::snprintf(text, sizeof text, "%7.0f", f.centroidHz);
            else
                std::snprintf(text, sizeof text, "%7s", "-");
            return std::string(text);
        };
        char corrections[64];
        // Invalid corrections print a right-aligned note in the 33-character column instead of
        // numbers.
        if (t.corrections.valid)
            std::snprintf(corrections, sizeof corrections, "%+7.1f %+7.1f %+7.2f %+9.1f",
                          t.corrections.tiltDb, t.corrections.gainDb, t.corrections.pan,
                          t.corrections.transientDb);
        else
            std::snprintf(corrections, sizeof corrections, "%33s", "(not available: no registry slot)");
        std::snprintf(line, sizeof line,
                      "%-10.10s %-4s %4d | %s %s | %7.1f %7.1f | %+7.2f %+7.2f | %6.1f %6.1f | %s\n",
                      t.label.c_str(), formatName(t.format), t.linkSlot, centroid(t.before).c_str(),
                      centroid(t.after).c_str(), t.before.rmsDb, t.after.rmsDb, t.before.balance,
                      t.after.balance, t.before.crestDb, t.after.crestDb, corrections);
        out << line;
    }
    out << "\nFeatures and corrections over the second half, once the flock has settled. EQ tilt, gain and\n"
           "transient in dB; pan from -1 (left) to +1 (right).\n";
    // Only printed when other programs' instances shared the used slots.
    if (result.foreignPeers > 0)
        out << "Note: " << result.foreignPeers
            << " Tavix instance(s) of other programs on this machine share these link slots and took part.\n";
    if (!result.written.empty()) {
        out << "\nWritten:\n";
        for (const std::string& path : result.written)
            out << "  " << path << "\n";
    }
}

} // namespace tavix::host
