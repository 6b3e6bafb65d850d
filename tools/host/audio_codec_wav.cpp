// Sound files as WAV files of our own (where libsndfile is not available, as on Windows).
#include <cstdint>
#include <fstream>

#include "host/audio_file.h"
#include "host/file_path.h"
#include "host/host_error.h"
#include "host/wav_file.h"

namespace tavix::host {

StereoAudio readAudioFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(pathFromUtf8(path), ec))
        throw HostError(kExitInput, "cannot read " + path + ": it is a folder");
    const std::vector<unsigned char> bytes = readBinaryFile(path);
    WavAudio wav;
    std::string why;
    // One frame past an hour at the highest rate, so that an over-long file is told apart.
    constexpr std::size_t kMaxFrames = 384000ull * 3600ull + 1ull;
    if (!parseWav(bytes, kMaxFrames, wav, why))
        throw HostError(kExitInput, "cannot read " + path + ": " + why);
    checkAudioShape(path, wav.channels, wav.sampleRate, static_cast<long long>(wav.frames()));
    return stereoFromInterleaved(wav.samples, wav.channels, wav.sampleRate);
}

void writeWavFile(const std::string& path, const float* left, const float* right, std::size_t frames,
                  double sampleRate) {
    // The RIFF sizes are 32-bit.
    if (frames > (0xFFFFFFFFull - 64) / 8)
        throw HostError(kExitOutput, "cannot write " + path + ": too long for a WAV file");
    const std::vector<std::uint8_t> bytes = encodeWavFloat(left, right, frames, static_cast<int>(sampleRate));
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw HostError(kExitOutput, "cannot write " + path);
}

} // namespace tavix::host
