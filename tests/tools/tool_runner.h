// Runs the tavix-host program and collects what it printed and how it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

extern char** environ;

namespace tavix::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// True once the process `pid` catches SIGINT (its handler is installed), read from /proc; false
// when the process has ended. Waits at most about 10 s.
inline bool waitForSigintHandler(pid_t pid) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (int tries = 0; tries < 2000; ++tries) {
        const std::string text = readAll(status);
        const std::size_t at = text.find("SigCgt:");
        if (at == std::string::npos) return false;
        const unsigned long long caught = std::strtoull(text.c_str() + at + 7, nullptr, 16);
        if (caught & (1ull << (SIGINT - 1))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs tavix-host with the arguments, stdout and stderr to files in `scratch`. With interruptAfter
// > 0 the program gets SIGINT that many milliseconds after it is ready to take it (a slow start, as
// under the sanitizers, must not turn the interruption into a kill).
inline ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                       int interruptAfterMs = 0) {
    std::vector<std::string> all = {TAVIX_HOST_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = (scratch / "stdout.txt").string();
    const std::string errPath = (scratch / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
    posix_spawn_file_actions_destroy(&actions);
    if (interruptAfterMs > 0) {
        EXPECT_TRUE(waitForSigintHandler(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
        kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
}

// Files in a folder (names only), sorted.
inline std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeWav(const std::filesystem::path& path, int rate, int channels,
                     const std::vector<float>& interleaved, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_float(f, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
    sf_close(f);
}

struct WavContent {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

inline WavContent readWav(const std::filesystem::path& path) {
    WavContent c;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &c.info);
    if (!f) return c;
    c.samples.resize(static_cast<std::size_t>(c.info.frames * c.info.channels));
    sf_readf_float(f, c.samples.data(), c.info.frames);
    sf_close(f);
    return c;
}

} // namespace tavix::test
