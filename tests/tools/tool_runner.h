// Runs the tavix-host program and collects what it printed and how it ended; WAV files for its inputs
// and a look at its outputs.
#pragma once

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/wav_file.h"
#include "support/test_env.h"

namespace tavix::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#if defined(_WIN32)
// A command line the C runtime splits back into exactly these arguments.
inline std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// Runs `args` (the program first) with stdout and stderr to the files; its exit code, or -1 when it
// could not start.
inline int runProgram(const std::vector<std::string>& args, const std::filesystem::path& outPath,
                      const std::filesystem::path& errPath) {
    std::wstring commandLine;
    for (const std::string& a : args) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += quoteArgument(u8path(a).wstring());
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const std::filesystem::path& p) {
        return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = create(outPath), err = create(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    const bool started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &child) != 0;
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) return -1;
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    return static_cast<int>(code);
}
#else
// True once the process `pid` catches SIGINT (its handler is installed), read from /proc; false
// when the process has ended. Waits at most a minute (a sanitizer build starting on a loaded machine).
inline bool waitForSigintHandler(pid_t pid) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = readAll(status);
        const std::size_t at = text.find("SigCgt:");
        if (at == std::string::npos) return false;
        const unsigned long long caught = std::strtoull(text.c_str() + at + 7, nullptr, 16);
        if (caught & (1ull << (SIGINT - 1))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs `args` (the program first) with stdout and stderr to the files; its exit code (128 + the
// signal's number when a signal ended it), or -1 when it could not start. With interruptAfterMs > 0
// the program gets SIGINT that many milliseconds after it is ready to take it (a slow start, as
// under the sanitizers, must not turn the interruption into a kill).
inline int runProgram(std::vector<std::string> args, const std::filesystem::path& outPath,
                      const std::filesystem::path& errPath, int interruptAfterMs = 0) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    if (interruptAfterMs > 0) {
        EXPECT_TRUE(waitForSigintHandler(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
        kill(pid, SIGINT);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Runs tavix-host with the arguments, stdout and stderr to files in `scratch`. With interruptAfter
// > 0 the program is interrupted (SIGINT) that many milliseconds after it is ready for it (Linux).
inline ToolRun runTool(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                       [[maybe_unused]] int interruptAfterMs = 0) {
    std::vector<std::string> all = {TAVIX_HOST_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    const std::filesystem::path outPath = scratch / "stdout.txt";
    const std::filesystem::path errPath = scratch / "stderr.txt";
    ToolRun run;
#if defined(_WIN32)
    run.exitCode = runProgram(all, outPath, errPath);
#else
    run.exitCode = runProgram(all, outPath, errPath, interruptAfterMs);
#endif
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
}

// Files in a folder (UTF-8 names only), sorted.
inline std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(u8string(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// A 24-bit PCM WAV file of the interleaved samples (clipped to -1..1).
inline void writeWav(const std::filesystem::path& path, int rate, int channels,
                     const std::vector<float>& interleaved) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * 3);
    tag("RIFF");
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * channels * 3), 4);
    put(static_cast<std::uint32_t>(channels * 3), 2);
    put(24, 2);
    tag("data");
    put(dataBytes, 4);
    for (const float x : interleaved) {
        const double clipped = std::clamp(static_cast<double>(x), -1.0, 1.0);
        put(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(clipped * 8388607.0))), 3);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << u8string(path);
}

struct WavContent {
    int channels = 0;
    int sampleRate = 0;
    std::size_t frames = 0;
    bool float32 = false;       // 32-bit IEEE float samples
    std::vector<float> samples; // interleaved
};

inline WavContent readWav(const std::filesystem::path& path) {
    WavContent c;
    const std::string bytes = readAll(path);
    const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    host::WavAudio wav;
    std::string why;
    if (!host::parseWav(data, ~std::size_t{0}, wav, why)) return c;
    c.channels = wav.channels;
    c.sampleRate = wav.sampleRate;
    c.frames = wav.frames();
    c.samples = std::move(wav.samples);
    // The format chunk, which the sample format comes from: format code 3 with 32 bits.
    c.float32 = data.size() >= 36 && data[20] == 3 && data[21] == 0 && data[34] == 32;
    return c;
}

} // namespace tavix::test
