#include "host/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/host_error.h"

namespace tavix::host {

namespace fs = std::filesystem;

StereoAudio readAudioFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw HostError(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw HostError(kExitInput, "cannot read " + path + ": it is a folder");
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw HostError(kExitInput, "cannot read " + path + ": " + sf_strerror(nullptr));
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{file};
    if (info.channels < 1 || info.channels > 2)
        throw HostError(kExitInput, path + " has " + std::to_string(info.channels) +
                                        " channels; tavix-host takes mono or stereo files");
    if (info.samplerate < 8000 || info.samplerate > 384000)
        throw HostError(kExitInput,
                        path + " has an unusable sample rate (" + std::to_string(info.samplerate) + " Hz)");
    if (info.frames < 1) throw HostError(kExitInput, path + " holds no audio");
    if (info.frames > static_cast<sf_count_t>(info.samplerate) * 3600)
        throw HostError(kExitInput, path + " is longer than an hour");
    const auto frames = static_cast<std::size_t>(info.frames);
    std::vector<float> interleaved(frames * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    if (got != info.frames)
        throw HostError(kExitInput, "cannot read " + path + ": the file ends early (" + std::to_string(got) +
                                        " of " + std::to_string(info.frames) + " frames)");
    StereoAudio audio;
    audio.sampleRate = info.samplerate;
    audio.left.resize(frames);
    audio.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        audio.left[i] = interleaved[i * static_cast<std::size_t>(info.channels)];
        audio.right[i] =
            interleaved[i * static_cast<std::size_t>(info.channels) + (info.channels == 2 ? 1 : 0)];
    }
    return audio;
}

void writeWavFile(const std::string& path, const float* left, const float* right, std::size_t frames,
                  double sampleRate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw HostError(kExitOutput, "cannot write " + path + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved(2 * 4096);
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < frames) {
        const std::size_t n = std::min<std::size_t>(4096, frames - done);
        for (std::size_t i = 0; i < n; ++i) {
            interleaved[2 * i] = left[done + i];
            interleaved[2 * i + 1] = right[done + i];
        }
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) ==
             static_cast<sf_count_t>(n);
        done += n;
    }
    const std::string why = ok ? "" : sf_strerror(file);
    if (sf_close(file) != 0 && ok) throw HostError(kExitOutput, "cannot write " + path + ": closing failed");
    if (!ok) throw HostError(kExitOutput, "cannot write " + path + ": " + why);
}

PendingOutput::PendingOutput(std::string finalPath) : mFinal(std::move(finalPath)) {
    const fs::path target(mFinal);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        throw HostError(kExitOutput, "cannot write " + mFinal + ": it is a folder");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw HostError(kExitOutput, "cannot write " + mFinal + ": no folder " + folder.string());
    std::string hidden = ".";
    hidden.append(target.filename().string()).append(".partial-").append(std::to_string(::getpid()));
    mTemp = (folder / hidden).string();
    std::FILE* probe = std::fopen(mTemp.c_str(), "wb");
    if (!probe) throw HostError(kExitOutput, "cannot write " + mFinal + ": " + std::strerror(errno));
    std::fclose(probe);
}

PendingOutput::~PendingOutput() {
    if (!mCommitted) std::remove(mTemp.c_str());
}

void PendingOutput::commit() {
    if (std::rename(mTemp.c_str(), mFinal.c_str()) != 0)
        throw HostError(kExitOutput, "cannot write " + mFinal + ": " + std::strerror(errno));
    mCommitted = true;
}

void writeBinaryFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw HostError(kExitOutput, "cannot write " + path);
}

std::vector<unsigned char> readBinaryFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw HostError(kExitInput, "cannot read " + path + ": no such file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw HostError(kExitInput, "cannot read " + path);
    return bytes;
}

} // namespace tavix::host
