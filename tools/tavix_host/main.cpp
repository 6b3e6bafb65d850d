// tavix-host: the project's offline host. It loads Tavix.clap and Tavix.vst3 through their real
// entry points, gives every track its own instance, links them through the flock registry, runs
// them together block by block on one audio thread, writes the processed tracks and prints what
// changed.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/clap_host.h"
#include "host/host_error.h"
#include "host/host_platform.h"
#include "host/render.h"
#include "host/stems.h"
#include "host/vst3_host.h"

using namespace tavix::host;

namespace {

// render receives this flag's address. The handlers below only ever set it to true, and nothing in
// this file sets it back to false, so one SIGINT or SIGTERM marks the whole run as interrupted.
std::atomic<bool> gInterrupted{false};

// Does a single atomic store, which is work a signal handler may do. The signal number is ignored,
// so SIGINT and SIGTERM have the same effect.
void onSignal(int) {
    gInterrupted.store(true);
}

const char kUsage[] = R"(usage: tavix-host [options] TRACK [track options] [TRACK [track options]]...
       tavix-host --demo [options]
       tavix-host --list-stems | --list-params | --help

Renders each TRACK through its own Tavix instance. All instances run in this process, linked
through the flock registry (one link group unless --slot says otherwise), block by block on one
audio thread, and the tool prints each track's features before and after and the corrections
Tavix applied.

A TRACK is a sound file (WAV; on Linux also FLAC, AIFF...; mono or stereo, all at one
sample rate) or a generated stem: gen:kick, gen:bass, gen:pad, gen:guitar, gen:keys, gen:hihat.

Track options (they apply to the TRACK before them):
  --format clap|vst3   the instance's plug-in format (default clap)
  --slot N             link slot 0..4 (default 0)
  --set NAME=VALUE     a parameter by name or number, as a plain value (--set Intensity=150,
                       --set "Pin Center=on"); see --list-params
  --load-state FILE    load a saved state before rendering (saved by the same format)
  --save-state FILE    save the instance's state after rendering
  --out FILE           the processed track (default OUTDIR/LABEL.tavix.wav)
  --label TEXT         the track's name in the table and in default file names

Options:
  --clap PATH          Tavix.clap (default ~/.clap/Tavix.clap; on Windows
                       %CommonProgramFiles%\CLAP\Tavix.clap)
  --vst3 PATH          Tavix.vst3 bundle (default ~/.vst3/Tavix.vst3; on Windows
                       %CommonProgramFiles%\VST3\Tavix.vst3)
  --out-dir DIR        folder for the outputs (default: the current folder; made if missing)
  --seconds S          length of a render made of generated stems only (default 20)
  --rate HZ            sample rate of generated stems (default: the files' rate, else 48000)
  --block N            block size in samples (default 512)
  --no-mix             do not write mix-dry.wav and mix-tavix.wav
  --realtime           play the blocks at the pace of the audio, as a host does (so that
                       instances in other processes meet these ones while they play)
  --quiet              no progress display
  --demo               the demo mix: the six generated stems, one linked instance each
  --demo-mixed         the demo mix with the instances alternating between CLAP and VST3

Outputs are 32-bit float WAV files. They are written under temporary names and renamed into
place only when the whole render succeeded: a failed or interrupted run leaves nothing behind.

Exit codes: 0 done, 2 bad command line, 3 unreadable or mismatched input, 4 plug-in module
failed to load or run, 5 output not writable, 130 interrupted, 1 anything else.
)";

// Accepts text only when strtod consumes all of it and the result is finite. "48000" passes, "48k"
// fails on the trailing 'k', an empty string fails before strtod runs, and "inf" or "nan" fail the
// isfinite check.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

// The words on/true become 1.0 and off/false become 0.0. The match is case-sensitive, so "On"
// falls through to parseNumber and is rejected.
bool parseParamValue(const std::string& text, double& out) {
    if (text == "on" || text == "true") {
        out = 1.0;
        return true;
    }
    if (text == "off" || text == "false") {
        out = 0.0;
        return true;
    }
    return parseNumber(text, out);
}

// Loads the CLAP module even when tracks ask for VST3, then creates one instance and prints a row
// for each parameter it reports. A load failure leaves as an exception and is turned into an exit
// code in main.
int listParams(const RenderOptions& options) {
    ClapModule module(options.clapPath);
    const auto instance = module.create();
    std::printf("%-4s %-14s %10s %10s %10s\n", "id", "name", "min", "max", "default");
    for (const ParamInfo& p : instance->params())
        std::printf("%-4u %-14s %10g %10g %10g%s\n", p.id, p.name.c_str(), p.minValue, p.maxValue,
                    p.defaultValue, p.stepped ? "  (stepped)" : "");
    return kExitOk;
}

// Parses the arguments in one pass, attaching each track option to the most recent TRACK. It then
// adds the demo tracks if asked, renders, and prints the report. The exit code depends on whether
// stdout took the report.
int run(const std::vector<std::string>& argv) {
    const int argc = static_cast<int>(argv.size());
    RenderOptions options;
    options.clapPath = defaultClapPath();
    options.vst3Path = defaultVst3Path();
    std::vector<TrackSpec> tracks;
    bool quiet = false;
    bool listOnlyParams = false;
    int demo = 0; // 1: CLAP only, 2: alternating formats

    // Moves i onto the value so the main loop skips it on the next step. Throws a usage error if
    // the option is the last argument.
    const auto need = [&](int& i, const std::string& option) -> std::string {
        if (i + 1 >= argc) throw HostError(kExitUsage, option + " needs a value");
        return argv[++i];
    };
    // Returns the last TRACK given, so a track option that appears before any TRACK is a usage
    // error. With --demo the list stays empty while parsing, so every track option is rejected
    // there.
    const auto current = [&](const std::string& option) -> TrackSpec& {
        if (tracks.empty()) throw HostError(kExitUsage, option + " must follow a TRACK");
        return tracks.back();
    };

    // Starts at 1 to skip argv[0], the program name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help and --list-stems return as soon as they are met, so later arguments are never
        // checked. For example, "--help --bogus" still exits with 0.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--list-stems") {
            for (const StemInfo& info : stemCatalog())
                std::printf("gen:%-8s %s\n", info.name, info.description);
            return kExitOk;
        } else if (arg == "--list-params") {
            // Only recorded here and acted on after parsing, so a --clap given later on the line
            // still picks the module.
            listOnlyParams = true;
        } else if (arg == "--clap") {
            options.clapPath = need(i, arg);
        } else if (arg == "--vst3") {
            options.vst3Path = need(i, arg);
        } else if (arg == "--out-dir") {
            options.outDir = need(i, arg);
        } else if (arg == "--seconds") {
            if (!parseNumber(need(i, arg), options.seconds))
                throw HostError(kExitUsage, "--seconds takes a number");
        } else if (arg == "--rate") {
            if (!parseNumber(need(i, arg), options.sampleRate))
                throw HostError(kExitUsage, "--rate takes a number");
        } else if (arg == "--block") {
            double block = 0;
            // Requires a whole number: 512 passes and 512.5 is rejected. The clamp keeps the cast
            // to int in range, so -7 becomes -1 and 5e6 becomes 1000000.
            if (!parseNumber(need(i, arg), block) || block != std::floor(block))
                throw HostError(kExitUsage, "--block takes a whole number");
            options.blockSize = static_cast<int>(std::clamp(block, -1.0, 1.0e6));
        } else if (arg == "--no-mix") {
            options.writeMixes = false;
        } else if (arg == "--realtime") {
            options.realTime = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--demo") {
            demo = 1;
        } else if (arg == "--demo-mixed") {
            demo = 2;
        } else if (arg == "--format") {
            const std::string value = need(i, arg);
            if (value == "clap")
                current(arg).format = PluginFormat::kClap;
            else if (value == "vst3")
                current(arg).format = PluginFormat::kVst3;
            else
                throw HostError(kExitUsage, "--format takes clap or vst3");
        } else if (arg == "--slot") {
            double slot = 0;
            // Must be whole and within 0..4: 2 passes, while 2.5 and 5 are rejected.
            if (!parseNumber(need(i, arg), slot) || slot != std::floor(slot) || slot < 0 || slot > 4)
                throw HostError(kExitUsage, "--slot takes a link slot 0..4");
            current(arg).linkSlot = static_cast<int>(slot);
        } else if (arg == "--set") {
            const std::string value = need(i, arg);
            // Splits at the first '=', so "Pin Center=on" gives the name "Pin Center" and the
            // value "on". An empty name (eq == 0) is rejected. Repeating --set appends another
            // pair in order rather than replacing the first.
            const std::size_t eq = value.find('=');
            double v = 0;
            if (eq == std::string::npos || eq == 0 || !parseParamValue(value.substr(eq + 1), v))
                throw HostError(kExitUsage, "--set takes NAME=VALUE, e.g. --set Intensity=150");
            current(arg).params.emplace_back(value.substr(0, eq), v);
        } else if (arg == "--load-state") {
            current(arg).loadState = need(i, arg);
        } else if (arg == "--save-state") {
            current(arg).saveState = need(i, arg);
        } else if (arg == "--out") {
            current(arg).output = need(i, arg);
        } else if (arg == "--label") {
            current(arg).label = need(i, arg);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw HostError(kExitUsage, "unknown option " + arg + " (see --help)");
        } else {
            TrackSpec track;
            track.source = arg;
            tracks.push_back(track);
        }
    }

    if (listOnlyParams) return listParams(options);
    // Demo tracks are built from the stem catalog in catalog order, and any explicit TRACK
    // alongside --demo is a usage error.
    if (demo != 0) {
        if (!tracks.empty()) throw HostError(kExitUsage, "--demo takes no TRACK");
        for (std::size_t i = 0; i < stemCatalog().size(); ++i) {
            TrackSpec track;
            track.source = std::string("gen:") + stemCatalog()[i].name;
            // With --demo-mixed, tracks at odd catalog indices (1, 3, 5, ...) use VST3 and the
            // rest use CLAP. Plain --demo uses CLAP for every track.
            track.format = demo == 2 && i % 2 == 1 ? PluginFormat::kVst3 : PluginFormat::kClap;
            tracks.push_back(track);
        }
    }
    if (tracks.empty()) throw HostError(kExitUsage, "no TRACK given (see --help)");

    // Progress is drawn only when stderr is a terminal, so redirected output never receives the
    // carriage-return updates.
    const bool showProgress = !quiet && stderrIsTerminal();
    int lastPercent = -1;
    const ProgressFn progress = [&](double fraction) {
        if (!showProgress) return;
        // The fraction is truncated, and a line is printed only when the whole percent changes.
        // For example, 0.374 and 0.378 both give 37, so the second call prints nothing.
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "\rrendering %3d%%", percent);
        std::fflush(stderr);
    };
    RenderResult result;
    try {
        result = render(tracks, options, progress, &gInterrupted);
    } catch (...) {
        // Blanks the progress line before rethrowing, so main's error message starts on a clean
        // line. It only does this if a percentage was actually drawn.
        if (showProgress && lastPercent >= 0) std::fputs("\r               \r", stderr);
        throw;
    }
    // Clears the progress line after a successful render, so the report starts at the left margin.
    if (showProgress) std::fputs("\r               \r", stderr);
    printReport(std::cout, result);
    std::cout.flush();
    // Checks the stream state after the flush, so a failed write of the report to stdout gives
    // kExitOutput instead of success.
    return std::cout ? kExitOk : kExitOutput;
}

} // namespace

int main(int argc, char** argv) {
    // The handlers are installed before run, so an interrupt during loading or rendering sets the
    // flag instead of ending the process at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return run(utf8Arguments(argc, argv));
    } catch (const HostError& e) {
        std::fprintf(stderr, "tavix-host: %s\n", e.what());
        return e.code();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix-host: %s\n", e.what());
        return kExitFailure;
    }
}
