// Helpers for the tests that drive Tavix.clap through its binary interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/clap_host.h"
#include "platform/clap/clap_abi.h"

namespace tavix::test {

inline const char* clapModulePath() {
    return TAVIX_CLAP_MODULE;
}

inline constexpr char kTavixId[] = "com.VornAudio.Tavix";

// A stereo test signal: two sines of different pitch and level, deterministic.
inline void makeSignal(std::vector<float>& l, std::vector<float>& r, std::size_t frames, double rate,
                       double hzL = 220.0, double hzR = 1330.0) {
    l.resize(frames);
    r.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        l[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * hzL * t) +
                                  0.1 * std::sin(2.0 * M_PI * 3100.0 * t));
        r[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hzR * t));
    }
}

// Runs the whole signal through an active, processing instance in blocks whose sizes come from
// `sizes` in turn (float buffers).
inline void runBlocks(host::ClapInstance& plug, const std::vector<float>& l, const std::vector<float>& r,
                      std::vector<float>& outL, std::vector<float>& outR, const std::vector<int>& sizes) {
    outL.assign(l.size(), 0.0f);
    outR.assign(r.size(), 0.0f);
    std::size_t pos = 0;
    std::size_t k = 0;
    while (pos < l.size()) {
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(sizes[k++ % sizes.size()]), l.size() - pos));
        float* in[2] = {const_cast<float*>(l.data()) + pos, const_cast<float*>(r.data()) + pos};
        float* out[2] = {outL.data() + pos, outR.data() + pos};
        plug.process(in, out, n);
        pos += static_cast<std::size_t>(n);
    }
}

// Sets a parameter through params.flush while the instance is not active.
inline void flushParam(host::ClapInstance& plug, int index, double value) {
    ASSERT_TRUE(plug.setParam(index, value)) << "parameter " << index << " = " << value;
}

// A clap_istream over bytes that hands out at most `chunk` bytes per read; `failAt` >= 0 makes the
// read that would pass that offset fail with -1.
struct ByteSource {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    std::size_t chunk = 256;
    long failAt = -1;
    bool endless = false;

    clap_istream stream() {
        return clap_istream{
            this, [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
                auto* self = static_cast<ByteSource*>(s->ctx);
                const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(size, self->chunk));
                if (self->endless) {
                    std::memset(buffer, 0x41, want);
                    return static_cast<int64_t>(want);
                }
                if (self->failAt >= 0 && self->pos + want > static_cast<std::size_t>(self->failAt)) return -1;
                const std::size_t n = std::min(want, self->bytes.size() - self->pos);
                if (n) std::memcpy(buffer, self->bytes.data() + self->pos, n);
                self->pos += n;
                return static_cast<int64_t>(n);
            }};
    }
};

// A clap_ostream that takes at most `chunk` bytes per write; `failAfter` >= 0 makes writes fail
// once that many bytes were taken.
struct ByteSink {
    std::vector<std::uint8_t> bytes;
    std::size_t chunk = 1 << 20;
    long failAfter = -1;

    clap_ostream stream() {
        return clap_ostream{
            this, [](const clap_ostream* s, const void* buffer, uint64_t size) -> int64_t {
                auto* self = static_cast<ByteSink*>(s->ctx);
                if (self->failAfter >= 0 && self->bytes.size() >= static_cast<std::size_t>(self->failAfter))
                    return -1;
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, self->chunk));
                const auto* p = static_cast<const std::uint8_t*>(buffer);
                self->bytes.insert(self->bytes.end(), p, p + n);
                return static_cast<int64_t>(n);
            }};
    }
};

} // namespace tavix::test
