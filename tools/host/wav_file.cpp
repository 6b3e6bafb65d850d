/*
 * Reads RIFF/WAVE bytes into interleaved floats and writes stereo 32-bit float WAV files. parseWav
 * walks the chunks to find the format and data chunks, maps an extensible format to its plain
 * format code, checks the layout, then decodes each sample through sampleAt; encodeWavFloat writes
 * a fixed 44-byte header followed by interleaved left and right samples.
 */
#include "host/wav_file.h"

#include <cstring>
#include <limits>

namespace tavix::host {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

std::uint32_t le32(const std::uint8_t* p) {
    // Little-endian: the byte at p is the least significant.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Copies exactly four characters, so the tag's terminating zero is not written.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// One sample as a float in -1..1 (integers) or as stored (floats; not finite values become 0).
float sampleAt(const std::uint8_t* p, std::uint16_t format, int bits) {
    if (format == kFormatFloat) {
        double v = 0.0;
        if (bits == 32) {
            float f;
            const std::uint32_t raw = le32(p);
            std::memcpy(&f, &raw, sizeof f);
            v = f;
        } else {
            const std::uint64_t raw =
                static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
            std::memcpy(&v, &raw, sizeof v);
        }
        // v == v rejects NaN and the range test rejects infinities and doubles beyond float range;
        // all of these become 0.
        return v == v && v <= std::numeric_limits<float>::max() && v >= -std::numeric_limits<float>::max()
                   ? static_cast<float>(v)
                   : 0.0f;
    }
    switch (bits) {
    case 16:
        // Dividing by 32768 maps -32768 to -1.0 and 32767 to just below 1.0.
        return static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
    case 24: {
        // The three bytes go into the top of a 32-bit word and the arithmetic shift right by 8
        // sign-extends: bytes 00 00 80 give -8388608, which is -1.0.
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                         static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24) >>
                               8;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        // Only 32-bit integers reach here, since parseWav accepts just 16, 24 and 32 bits for
        // integer data.
        return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
    }
}

} // namespace

bool parseWav(const std::vector<std::uint8_t>& bytes, std::size_t maxFrames, WavAudio& out,
              std::string& why) {
    // Resetting first means a failed parse leaves out empty.
    out = WavAudio{};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        why = "not a WAV file";
        return false;
    }
    const std::uint8_t* fmt = nullptr;
    std::size_t fmtSize = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    std::size_t pos = 12;
    // The walk stops once a data chunk is found, so a format chunk after the data is never seen.
    while (pos + 8 <= bytes.size() && data == nullptr) {
        const std::uint8_t* chunk = bytes.data() + pos;
        const std::size_t size = le32(chunk + 4);
        // The loop condition guarantees pos + 8 <= size, so this subtraction cannot wrap.
        const std::size_t available = bytes.size() - pos - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            fmt = chunk + 8;
            fmtSize = size < available ? size : available;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk may claim more than was written (a recording cut short): read what is there.
            data = chunk + 8;
            dataSize = size < available ? size : available;
        }
        // A chunk that reaches or passes the end of the bytes ends the walk.
        if (size >= available) break;
        // Odd-sized chunks carry one pad byte: a size of 3 advances 8 + 3 + 1 = 12 bytes.
        pos += 8 + size + (size & 1u);
    }
    // Sixteen bytes cover every field read below: format, channels, rate, block align and bits.
    if (fmt == nullptr || fmtSize < 16) {
        why = "no format chunk";
        return false;
    }
    if (data == nullptr) {
        why = "no data chunk";
        return false;
    }
    std::uint16_t format = le16(fmt);
    const int channels = le16(fmt + 2);
    const std::uint32_t rate = le32(fmt + 4);
    const std::uint16_t blockAlign = le16(fmt + 12);
    const int bits = le16(fmt + 14);
    if (format == kFormatExtensible) {
        // The sub-format's first two bytes carry the plain format code.
        if (fmtSize < 40) {
            why = "a truncated extensible format chunk";
            return false;
        }
        format = le16(fmt + 24);
    }
    const bool knownPcm = format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
    const bool knownFloat = format == kFormatFloat && (bits == 32 || bits == 64);
    if (!knownPcm && !knownFloat) {
        why = "a sample format that is not read here (format " + std::to_string(format) + ", " +
              std::to_string(bits) + " bits)";
        return false;
    }
    // Accepted sizes of 16, 24, 32 and 64 bits give 2, 3, 4 and 8 bytes.
    const std::size_t bytesPerSample = static_cast<std::size_t>(bits / 8);
    // Block align must equal bytes per sample times channels: stereo 24-bit gives 6, so each
    // frame's stride is known.
    if (channels < 1 || blockAlign != bytesPerSample * static_cast<std::size_t>(channels)) {
        why = "an inconsistent format chunk";
        return false;
    }
    // The rate must fit the int stored in WavAudio.
    if (rate == 0 || rate > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        why = "an unusable sample rate";
        return false;
    }
    // A partial trailing frame is dropped: 1000 data bytes at 6 bytes per frame give 166 frames.
    std::size_t frames = dataSize / blockAlign;
    // maxFrames caps how much is decoded, whatever the data chunk holds.
    if (frames > maxFrames) frames = maxFrames;
    out.channels = channels;
    out.sampleRate = static_cast<int>(rate);
    out.samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = sampleAt(data + i * bytesPerSample, format, bits);
    return true;
}

std::vector<std::uint8_t> encodeWavFloat(const float* left, const float* right, std::size_t frames,
                                         int sampleRate) {
    // Each frame holds two 4-byte floats, 8 bytes.
    const std::size_t dataBytes = frames * 2 * sizeof(float);
    std::vector<std::uint8_t> out;
    // The header is 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data chunk
    // header.
    out.reserve(44 + dataBytes);
    putTag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    put32(out, static_cast<std::uint32_t>(36 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, kFormatFloat);
    put16(out, 2);
    put32(out, static_cast<std::uint32_t>(sampleRate));
    // Byte rate is the rate times 8 bytes per frame, so 48000 gives 384000.
    put32(out, static_cast<std::uint32_t>(sampleRate) * 2 * sizeof(float));
    put16(out, 2 * sizeof(float));
    put16(out, 32);
    putTag(out, "data");
    put32(out, static_cast<std::uint32_t>(dataBytes));
    for (std::size_t i = 0; i < frames; ++i) {
        // Left then right per frame, each float written as its raw bit pattern in little-endian
        // order.
        for (const float v : {left[i], right[i]}) {
            std::uint32_t raw;
            std::memcpy(&raw, &v, sizeof raw);
            put32(out, raw);
        }
    }
    return out;
}

} // namespace tavix::host
