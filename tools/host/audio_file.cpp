/*
 * Shared helpers for the host's sound files and outputs. checkAudioShape validates what a decoder
 * reports, and stereoFromInterleaved splits 1 or 2 interleaved channels into left and right.
 * PendingOutput creates a hidden temporary file beside the final path at construction and renames
 * it into place on commit(). If it is destroyed uncommitted, the temporary file is removed.
 * Failures throw HostError with kExitInput for reading and kExitOutput for writing.
 */
#include "host/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/file_path.h"
#include "host/host_error.h"
#include "platform/os/os_services.h"

namespace tavix::host {

namespace fs = std::filesystem;

void checkAudioShape(const std::string& path, long long channels, long long sampleRate, long long frames) {
    if (channels < 1 || channels > 2)
        throw HostError(kExitInput, path + " has " + std::to_string(channels) +
                                        " channels; tavix-host takes mono or stereo files");
    if (sampleRate < 8000 || sampleRate > 384000)
        throw HostError(kExitInput,
                        path + " has an unusable sample rate (" + std::to_string(sampleRate) + " Hz)");
    if (frames < 1) throw HostError(kExitInput, path + " holds no audio");
    // The limit scales with the rate: at 48000 Hz at most 172,800,000 frames are allowed.
    if (frames > sampleRate * 3600) throw HostError(kExitInput, path + " is longer than an hour");
}

StereoAudio stereoFromInterleaved(const std::vector<float>& interleaved, int channels, double sampleRate) {
    const std::size_t step = static_cast<std::size_t>(channels);
    // Integer division drops any trailing samples that do not make a whole frame.
    const std::size_t frames = interleaved.size() / step;
    StereoAudio audio;
    audio.sampleRate = sampleRate;
    audio.left.resize(frames);
    audio.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        audio.left[i] = interleaved[i * step];
        // For mono the offset is 0, so both channels take the same sample.
        audio.right[i] = interleaved[i * step + (channels == 2 ? 1 : 0)];
    }
    return audio;
}

PendingOutput::PendingOutput(std::string finalPath) : mFinal(std::move(finalPath)) {
    const fs::path target = pathFromUtf8(mFinal);
    std::error_code ec;
    if (fs::is_directory(target, ec))
        throw HostError(kExitOutput, "cannot write " + mFinal + ": it is a folder");
    // A bare file name is written in the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw HostError(kExitOutput, "cannot write " + mFinal + ": no folder " + utf8FromPath(folder));
    std::string hidden = ".";
    hidden.append(utf8FromPath(target.filename()))
        .append(".partial-")
        .append(std::to_string(platform::processId()));
    mTemp = utf8FromPath(folder / pathFromUtf8(hidden));
    // Creating and truncating the temporary file now makes an unwritable folder fail here, before
    // any work is done.
    std::ofstream probe(pathFromUtf8(mTemp), std::ios::binary | std::ios::trunc);
    if (!probe) throw HostError(kExitOutput, "cannot write " + mFinal + ": " + std::strerror(errno));
}

PendingOutput::~PendingOutput() {
    std::error_code ec;
    // Errors are ignored, so the destructor never throws.
    if (!mCommitted) fs::remove(pathFromUtf8(mTemp), ec);
}

void PendingOutput::commit() {
    std::error_code ec;
    fs::rename(pathFromUtf8(mTemp), pathFromUtf8(mFinal), ec);
    if (ec) throw HostError(kExitOutput, "cannot write " + mFinal + ": " + ec.message());
    // Set only after the rename succeeds, so after a failed commit the destructor still removes
    // the temporary file.
    mCommitted = true;
}

void writeBinaryFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the stream, so this one check catches failures to open, write or flush.
    if (!out) throw HostError(kExitOutput, "cannot write " + path);
}

std::vector<unsigned char> readBinaryFile(const std::string& path) {
    std::error_code ec;
    // Folders and missing paths both fail here as no such file.
    if (!fs::is_regular_file(pathFromUtf8(path), ec))
        throw HostError(kExitInput, "cannot read " + path + ": no such file");
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) throw HostError(kExitInput, "cannot read " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file is normal; only bad() marks a read error.
    if (in.bad()) throw HostError(kExitInput, "cannot read " + path);
    return bytes;
}

} // namespace tavix::host
