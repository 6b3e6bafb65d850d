// Sound files through libsndfile (Linux).
#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/audio_file.h"
#include "host/file_path.h"
#include "host/host_error.h"

namespace tavix::host {

StereoAudio readAudioFile(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path file = pathFromUtf8(path);
    // The error_code overloads make a stat failure read as false instead of throwing, so a missing
    // file is reported with the text of ENOENT.
    if (!std::filesystem::exists(file, ec))
        throw HostError(kExitInput, "cannot read " + path + ": " + std::strerror(ENOENT));
    if (std::filesystem::is_directory(file, ec))
        throw HostError(kExitInput, "cannot read " + path + ": it is a folder");
    SF_INFO info{};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    // With a null handle, sf_strerror gives the error from the last failed open.
    if (!sound) throw HostError(kExitInput, "cannot read " + path + ": " + sf_strerror(nullptr));
    // Closes the file on every way out, including the throws from checkAudioShape and from a short
    // read.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{sound};
    // Checked before allocating, so the buffer size is bounded by one hour of stereo at 384 kHz.
    checkAudioShape(path, info.channels, info.samplerate, info.frames);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_float(sound, interleaved.data(), info.frames);
    // Reading fewer frames than the header declares is an error rather than silently padded audio.
    if (got != info.frames)
        throw HostError(kExitInput, "cannot read " + path + ": the file ends early (" + std::to_string(got) +
                                        " of " + std::to_string(info.frames) + " frames)");
    return stereoFromInterleaved(interleaved, info.channels, info.samplerate);
}

void writeWavFile(const std::string& path, const float* left, const float* right, std::size_t frames,
                  double sampleRate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw HostError(kExitOutput, "cannot write " + path + ": " + sf_strerror(nullptr));
    // Writes in chunks of 4096 frames through one reused buffer of 8192 interleaved floats.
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
    // The error text is taken before sf_close, while the handle is still valid.
    const std::string why = ok ? "" : sf_strerror(file);
    // A close failure is reported only if every write succeeded; otherwise the write error is the
    // one reported, with its reason.
    if (sf_close(file) != 0 && ok) throw HostError(kExitOutput, "cannot write " + path + ": closing failed");
    if (!ok) throw HostError(kExitOutput, "cannot write " + path + ": " + why);
}

} // namespace tavix::host
