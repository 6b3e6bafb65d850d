// tavix-host as a user runs it: renders, state files, and the errors that must stop it cleanly.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tools/tool_runner.h"

namespace tavix::test {
namespace {

namespace fs = std::filesystem;

// A library of the system that every machine has, and that is no CLAP module.
#if defined(_WIN32)
const char* const kSystemLibrary = "C:\\windows\\system32\\kernel32.dll";
#else
// Loads as a shared object but exports no clap_entry, which the "shared object without clap_entry"
// case relies on.
const char* const kSystemLibrary = "/lib/x86_64-linux-gnu/libm.so.6";
#endif

// Each test gets its own temporary root, with separate folders for captured stdout and stderr,
// input WAVs and renders, so listFolder(out) shows only what the tool wrote.
class TavixHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = u8path(makeTempFolder("tavix-host-test-"));
        scratch = root / "scratch";
        inputs = root / "in";
        out = root / "out";
        fs::create_directories(scratch);
        fs::create_directories(inputs);
        fs::create_directories(out);
    }
    // Removes everything the test made, including files left behind by a failed assertion.
    void TearDown() override { fs::remove_all(root); }

    // A stereo test WAV of `seconds` at `rate`.
    fs::path makeWav(const std::string& name, int rate, int channels = 2, double seconds = 1.0) {
        const fs::path path = inputs / name;
        // Frames round down: 44100 Hz for 1.5 s gives 66150 frames.
        const auto frames = static_cast<std::size_t>(rate * seconds);
        std::vector<float> samples(frames * static_cast<std::size_t>(channels));
        // Channel c is a sine of 300 + 500c Hz at amplitude 0.3, so channel 0 is at 300 Hz and
        // channel 1 at 800 Hz, well inside writeWav's clipping range.
        for (std::size_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                    static_cast<float>(
                        0.3 * std::sin(2.0 * M_PI * (300.0 + 500.0 * c) * static_cast<double>(i) / rate));
        writeWav(path, rate, channels, samples);
        return path;
    }

    std::vector<std::string> withModule(std::vector<std::string> args) {
        // Global options go first, so every track option in `args` still follows its track.
        args.insert(args.begin(), {"--clap", TAVIX_CLAP_MODULE, "--out-dir", u8string(out), "--quiet"});
        return args;
    }

    fs::path root, scratch, inputs, out;
};

// Two generated stems share one render. kick keeps its stem name, while keys is written under the
// label ep. The dry and processed mixes appear because --no-mix is absent.
TEST_F(TavixHostTest, RendersLinkedGeneratedTracks) {
    const ToolRun run = runTool(
        withModule({"--seconds", "3", "gen:kick", "gen:keys", "--label", "ep", "--slot", "2"}), scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // listFolder sorts its names, so the expected list is alphabetical.
    EXPECT_EQ(listFolder(out),
              (std::vector<std::string>{"ep.tavix.wav", "kick.tavix.wav", "mix-dry.wav", "mix-tavix.wav"}));
    for (const char* name : {"kick.tavix.wav", "ep.tavix.wav", "mix-tavix.wav"}) {
        const WavContent wav = readWav(out / name);
        EXPECT_EQ(wav.channels, 2) << name;
        EXPECT_EQ(wav.sampleRate, 48000) << name;
        // 3 seconds at the default 48000 Hz gives 144000 frames for every file.
        EXPECT_EQ(wav.frames, 3u * 48000u) << name;
        EXPECT_TRUE(wav.float32) << name;
        EXPECT_TRUE(
            std::all_of(wav.samples.begin(), wav.samples.end(), [](float x) { return std::isfinite(x); }));
    }
    // Each table row shows name, format and link slot. kick has no --slot and shows 0, while ep
    // shows the 2 it was given. The column spacing must match the tool's table exactly.
    EXPECT_NE(run.out.find("kick       clap    0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ep         clap    2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Written:"), std::string::npos);
    EXPECT_EQ(run.out.find("not available"), std::string::npos)
        << "both instances found their registry slots";
}

// With Bypass=1 the stereo file must come out unchanged. The mono file's parameter is set by index
// (8) rather than by name and is written to an explicit --out path.
TEST_F(TavixHostTest, WavInWavOutAndBypassPassesTheAudio) {
    const fs::path stereo = makeWav("stereo.wav", 44100, 2, 1.5);
    const fs::path mono = makeWav("mono.wav", 44100, 1, 1.0);
    const ToolRun run = runTool(withModule({"--no-mix", u8string(stereo), "--set", "Bypass=1", u8string(mono),
                                            "--set", "8=1", "--out", u8string(out / "m.wav")}),
                                scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{"m.wav", "stereo.tavix.wav"}));
    const WavContent in = readWav(stereo);
    const WavContent processed = readWav(out / "stereo.tavix.wav");
    // The render's length follows the longest input, here the stereo file with 66150 frames.
    ASSERT_EQ(processed.frames, in.frames);
    ASSERT_EQ(processed.sampleRate, 44100);
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        ASSERT_NEAR(processed.samples[i], in.samples[i], 1e-6) << i;
    // The shorter mono file is padded to the render's length and feeds both channels.
    const WavContent m = readWav(out / "m.wav");
    ASSERT_EQ(m.frames, in.frames);
    const WavContent monoIn = readWav(mono);
    // Only the mono file's own 44100 frames are compared; the frames after them are padding.
    for (std::size_t i = 0; i < monoIn.frames; ++i) {
        ASSERT_NEAR(m.samples[2 * i], monoIn.samples[i], 1e-6);
        ASSERT_NEAR(m.samples[2 * i + 1], monoIn.samples[i], 1e-6);
    }
    // The last frame lies past the mono input, in the padding, so it must be exactly zero.
    EXPECT_EQ(m.samples.back(), 0.0f);
}

TEST_F(TavixHostTest, StateSavedAndLoadedAgain) {
    const fs::path first = root / "first.state";
    const fs::path second = root / "second.state";
    ToolRun run =
        runTool(withModule({"--no-mix", "--seconds", "1", "gen:bass", "--set", "Intensity=250", "--set",
                            "Pin Center=on", "--slot", "3", "--save-state", u8string(first)}),
                scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The saved state has a fixed size of 220 bytes, so a change to its layout fails here first.
    ASSERT_EQ(fs::file_size(first), 220u);
    // The second run has no --set and no --slot. Identical state files and slot 3 in the table can
    // therefore only come from the loaded state.
    run = runTool(withModule({"--no-mix", "--seconds", "1", "gen:bass", "--load-state", u8string(first),
                              "--save-state", u8string(second)}),
                  scratch);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readAll(first), readAll(second));
    EXPECT_NE(run.out.find("bass       clap    3"), std::string::npos)
        << "the link slot came from the state\n"
        << run.out;
}

struct BadCase {
    const char* what;
    std::vector<std::string> args; // "IN/x" is a file in the inputs folder, "OUT" the output folder
    int exitCode;
    const char* message;
};

// Every case must end with its own exit code, an error message that starts with "tavix-host: ",
// nothing on stdout and an empty output folder. In the cases, 2 marks argument errors, 3
// unreadable inputs or state, 4 plug-in modules and 5 output folders.
TEST_F(TavixHostTest, BadInputsStopWithAMessageAndWriteNothing) {
    makeWav("a44.wav", 44100);
    makeWav("b48.wav", 48000);
    makeWav("three.wav", 44100, 3);
    std::ofstream(inputs / "garbage.wav") << "this is not a sound file";
    // Short text that the plug-in must refuse as a state.
    std::ofstream(inputs / "garbage.state") << "XVAT";
    std::ofstream(inputs / "not-a-module.clap") << "text";
    // A plain file, used where an output folder is expected.
    std::ofstream(root / "a-file") << "x";

    const std::vector<BadCase> cases = {
        {"missing file", {"IN/none.wav"}, 3, "cannot read"},
        {"unreadable file", {"IN/garbage.wav"}, 3, "cannot read"},
        {"a folder as input", {"IN"}, 3, "it is a folder"},
        {"too many channels", {"IN/three.wav"}, 3, "has 3 channels"},
        {"mismatched rates", {"IN/a44.wav", "IN/b48.wav"}, 3, "sample rates differ"},
        {"rate option against the files", {"--rate", "48000", "IN/a44.wav"}, 3, "sample rates differ"},
        {"missing module", {"--clap", "IN/none.clap", "gen:kick"}, 4, "plug-in module not found"},
        {"module that is no shared object",
         {"--clap", "IN/not-a-module.clap", "gen:kick"},
         4,
         "cannot load plug-in module"},
        {"shared object without clap_entry", {"--clap", kSystemLibrary, "gen:kick"}, 4, "not a CLAP module"},
        {"missing VST3 bundle",
         {"--vst3", "IN/none.vst3", "gen:kick", "--format", "vst3"},
         4,
         "plug-in module not found"},
        {"unknown option", {"--loud", "gen:kick"}, 2, "unknown option --loud"},
        {"track option before a track", {"--slot", "1", "gen:kick"}, 2, "must follow a TRACK"},
        {"no track", {}, 2, "no TRACK"},
        {"unknown stem", {"gen:cowbell"}, 2, "unknown generated stem gen:cowbell"},
        {"link slot out of range", {"gen:kick", "--slot", "5"}, 2, "link slot 0..4"},
        {"unknown parameter", {"gen:kick", "--set", "Loudness=3"}, 2, "no parameter \"Loudness\""},
        {"parameter out of range",
         {"gen:kick", "--set", "Intensity=301"},
         2,
         "Intensity takes values in 0..300"},
        {"malformed --set", {"gen:kick", "--set", "Intensity"}, 2, "NAME=VALUE"},
        {"bad number", {"--seconds", "ten", "gen:kick"}, 2, "--seconds takes a number"},
        {"zero length", {"--seconds", "0", "gen:kick"}, 2, "length"},
        {"block size", {"--block", "0", "gen:kick"}, 2, "block size"},
        {"format", {"gen:kick", "--format", "au"}, 2, "clap or vst3"},
        {"missing state file", {"gen:kick", "--load-state", "IN/none.state"}, 3, "cannot read"},
        {"state the plug-in refuses",
         {"gen:kick", "--load-state", "IN/garbage.state"},
         3,
         "did not accept the state"},
        {"output folder is a file", {"--out-dir", "ROOT/a-file", "gen:kick"}, 5, "cannot"},
        {"output into a missing folder", {"gen:kick", "--out", "ROOT/nowhere/x.wav"}, 5, "no folder"},
        {"output over an input", {"IN/a44.wav", "--out", "IN/a44.wav"}, 2, "would replace an input"},
        {"two outputs on one path",
         {"gen:kick", "--out", "OUT/x.wav", "gen:bass", "--out", "OUT/x.wav"},
         2,
         "two outputs"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the real module, the output folder and a one-second length. A
        // case's own --clap or --out-dir comes later and must take effect over these.
        std::vector<std::string> args = {"--clap",      TAVIX_CLAP_MODULE, "--out-dir",
                                         u8string(out), "--seconds",       "1"};
        for (std::string a : c.args) {
            // "IN" alone becomes the inputs folder itself: min(3, 2) = 2 gives an empty substring.
            // "IN/x" becomes inputs/x, and OUT/ and ROOT/ lose their prefix and slash the same
            // way.
            if (a.rfind("IN", 0) == 0) a = u8string(inputs / a.substr(std::min<std::size_t>(3, a.size())));
            if (a.rfind("OUT", 0) == 0) a = u8string(out / a.substr(4));
            if (a.rfind("ROOT", 0) == 0) a = u8string(root / a.substr(5));
            args.push_back(a);
        }
        const ToolRun run = runTool(args, scratch);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("tavix-host: ", 0), 0u) << run.err;
        EXPECT_TRUE(run.out.empty()) << "no table for a failed run: " << run.out;
        EXPECT_TRUE(listFolder(out).empty()) << "written: " << listFolder(out).size();
        // The folder is emptied and remade, so a stray file from one case does not also fail the
        // next.
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

TEST_F(TavixHostTest, InterruptedRenderLeavesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "a console program cannot be sent SIGINT from outside on Windows";
#endif
    // Twelve bass tracks of 120 s each keep the render running well past the 150 ms before SIGINT.
    std::vector<std::string> args = withModule({"--seconds", "120", "--rate", "8000"});
    for (int i = 0; i < 12; ++i) {
        std::string label = std::to_string(i);
        // Labels b0 to b11 keep each track's output name distinct.
        label.insert(0, 1, 'b');
        args.insert(args.end(), {"gen:bass", "--label", label});
    }
    const ToolRun run = runTool(args, scratch, 150);
    // 130 is 128 plus SIGINT's number, 2. runProgram reports a death by SIGINT with the same code,
    // so the "interrupted" message is what shows the tool caught the signal and stopped itself.
    EXPECT_EQ(run.exitCode, 130) << run.err;
    EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
    // An interrupted render must not leave partial files behind.
    EXPECT_TRUE(listFolder(out).empty());
}

} // namespace
} // namespace tavix::test
