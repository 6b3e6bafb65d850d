// Sound files for the offline host (libsndfile where it is there, else WAV files of our own), and
// outputs that appear only when complete.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavix::host {

struct StereoAudio {
    std::vector<float> left;
    std::vector<float> right;
    double sampleRate = 0.0;
    std::size_t frames() const { return left.size(); }
};

// Reads a mono or stereo sound file (WAV, or any other format libsndfile reads where it is used); a
// mono file feeds both channels. Throws HostError(kExitInput) naming the file and the reason.
StereoAudio readAudioFile(const std::string& path);

// Writes 32-bit float WAV. Throws HostError(kExitOutput).
void writeWavFile(const std::string& path, const float* left, const float* right, std::size_t frames,
                  double sampleRate);

// What every reader takes: 1 or 2 channels, 8 kHz to 384 kHz, at least one frame and at most an hour.
// Throws HostError(kExitInput) naming the file and the reason.
void checkAudioShape(const std::string& path, long long channels, long long sampleRate, long long frames);
// Splits interleaved samples of 1 or 2 channels; a mono file feeds both channels.
StereoAudio stereoFromInterleaved(const std::vector<float>& interleaved, int channels, double sampleRate);

// An output file that is written under a hidden temporary name beside its final path and renamed
// into place by commit(). Creating one checks at once that the folder takes files; one that is
// destroyed without commit() removes its temporary file, so no partial output is ever left under
// the final name.
class PendingOutput {
public:
    // Throws HostError(kExitOutput) when the folder does not exist or is not writable.
    explicit PendingOutput(std::string finalPath);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& finalPath() const { return mFinal; }
    const std::string& tempPath() const { return mTemp; }
    // Throws HostError(kExitOutput) when the rename fails.
    void commit();

private:
    std::string mFinal;
    std::string mTemp;
    bool mCommitted = false;
};

// Writes bytes to a file. Throws HostError(kExitOutput).
void writeBinaryFile(const std::string& path, const std::vector<unsigned char>& bytes);
// Reads a whole file. Throws HostError(kExitInput).
std::vector<unsigned char> readBinaryFile(const std::string& path);

} // namespace tavix::host
