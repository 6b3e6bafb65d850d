// WAV files of our own (RIFF WAVE): the reader takes 16-, 24- and 32-bit integer and 32- and 64-bit
// float samples, plain or in the extensible format, with any number of channels; the writer writes
// stereo 32-bit float. The offline host uses them where libsndfile is not available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::host {

struct WavAudio {
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples; // interleaved, channels x frames
    std::size_t frames() const {
        return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Reads a whole WAV file held in `bytes`. Everything in it is outside input: sizes and counts are
// checked against the bytes there are, a data chunk that claims more than the file holds is read
// as far as it goes, and at most `maxFrames` frames are taken. False, with the reason in `why`, when
// the bytes are no WAV file or hold a sample format that is not read here.
bool parseWav(const std::vector<std::uint8_t>& bytes, std::size_t maxFrames, WavAudio& out, std::string& why);

// A stereo 32-bit float WAV file of the samples.
std::vector<std::uint8_t> encodeWavFloat(const float* left, const float* right, std::size_t frames,
                                         int sampleRate);

} // namespace tavix::host
