// The 4096-point real transform against a direct DFT in double precision, its code paths against each
// other, its windowed forms, and its promise to allocate nothing.
#include "platform/fft/real_fft.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fft_signals.h"
#include "flock/dft_reference.h"
#include "support/alloc_guard.h"

using platform::RealFft;
using tavix::test::binsOf;
using tavix::test::kFftBins;
using tavix::test::kFftSize;

namespace {

bool eightLanesAvailable() {
    return RealFft(RealFft::Path::EightLanes).path() == RealFft::Path::EightLanes;
}

std::vector<RealFft::Path> paths() {
    std::vector<RealFft::Path> p{RealFft::Path::FourLanes};
    if (eightLanesAvailable()) p.push_back(RealFft::Path::EightLanes);
    return p;
}

const char* nameOf(RealFft::Path p) {
    return p == RealFft::Path::FourLanes ? "four lanes" : "eight lanes";
}

// Bins of one transform, in arrays of exactly kFftBins floats (the sanitizer catches a write past them).
struct Bins {
    std::vector<float> re = std::vector<float>(kFftBins), im = std::vector<float>(kFftBins);
    bool operator==(const Bins& o) const {
        return std::memcmp(re.data(), o.re.data(), sizeof(float) * kFftBins) == 0 &&
               std::memcmp(im.data(), o.im.data(), sizeof(float) * kFftBins) == 0;
    }
};

Bins transform(RealFft& fft, const std::vector<float>& x) {
    Bins b;
    fft.forward(x.data(), b.re.data(), b.im.data());
    return b;
}

TEST(RealFft, EveryBinMatchesTheDirectTransform) {
    for (RealFft::Path path : paths()) {
        auto fft = std::make_unique<RealFft>(path);
        ASSERT_EQ(fft->path(), path);
        for (const auto& signal : tavix::test::fftSignals()) {
            SCOPED_TRACE(std::string(nameOf(path)) + ", " + signal.name);
            const std::vector<double> xd(signal.x.begin(), signal.x.end());
            const Bins got = transform(*fft, signal.x);
            tavix::test::expectBinsNear(binsOf(got.re.data(), got.im.data()),
                                        tavix::test::directRealDft(xd.data(), kFftSize), 1e-5);
            // DC and Nyquist are real.
            EXPECT_EQ(got.im[0], 0.0f);
            EXPECT_EQ(got.im[kFftBins - 1], 0.0f);
        }
    }
}

// Checked without a reference: the sign of the exponent and the absence of any scaling.
TEST(RealFft, PureTonesLandInTheirBinsWithForwardSignAndNoScaling) {
    const double pi = 3.14159265358979323846;
    auto fft = std::make_unique<RealFft>();
    std::vector<float> x(kFftSize);
    // cos at bin 3 -> X[3] = N/2 (real); sin at bin 5 -> X[5] = -i N/2; a constant 0.25 -> X[0] = N/4.
    for (int n = 0; n < kFftSize; ++n)
        x[n] = static_cast<float>(0.25 + std::cos(2.0 * pi * 3 * n / kFftSize) +
                                  std::sin(2.0 * pi * 5 * n / kFftSize));
    const Bins b = transform(*fft, x);
    for (int k = 0; k < kFftBins; ++k) {
        const float wantRe = k == 0 ? 1024.0f : (k == 3 ? 2048.0f : 0.0f);
        const float wantIm = k == 5 ? -2048.0f : 0.0f;
        EXPECT_NEAR(b.re[k], wantRe, 2e-3f) << "bin " << k;
        EXPECT_NEAR(b.im[k], wantIm, 2e-3f) << "bin " << k;
    }
}

// Both code paths compute the same operations in the same order, and no pointer needs alignment.
TEST(RealFft, CodePathsGiveTheSameBinsToTheBit) {
    if (!eightLanesAvailable()) GTEST_SKIP() << "this processor or build has only the four lanes";
    auto four = std::make_unique<RealFft>(RealFft::Path::FourLanes);
    auto eight = std::make_unique<RealFft>(RealFft::Path::EightLanes);
    for (const auto& signal : tavix::test::fftSignals()) {
        SCOPED_TRACE(signal.name);
        const Bins a = transform(*four, signal.x);
        EXPECT_TRUE(a == transform(*eight, signal.x));
        // One float off every alignment a vector load might want.
        std::vector<float> in(kFftSize + 1), re(kFftBins + 1), im(kFftBins + 1);
        std::copy(signal.x.begin(), signal.x.end(), in.begin() + 1);
        eight->forward(in.data() + 1, re.data() + 1, im.data() + 1);
        EXPECT_EQ(std::memcmp(re.data() + 1, a.re.data(), sizeof(float) * kFftBins), 0);
        EXPECT_EQ(std::memcmp(im.data() + 1, a.im.data(), sizeof(float) * kFftBins), 0);
    }
}

TEST(RealFft, WindowedFormsTransformTheWindowedFrame) {
    const auto signals = tavix::test::fftSignals();
    const std::vector<float>& a = signals[9].x;  // white noise
    const std::vector<float>& b = signals[10].x; // a sine
    std::vector<float> window(kFftSize), windowed(kFftSize), mean(kFftSize);
    for (int n = 0; n < kFftSize; ++n) {
        window[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * n / kFftSize));
        windowed[n] = a[n] * window[n];
        mean[n] = ((a[n] + b[n]) * 0.5f) * window[n];
    }
    for (RealFft::Path path : paths()) {
        SCOPED_TRACE(nameOf(path));
        auto fft = std::make_unique<RealFft>(path);
        Bins got;
        fft->forwardWindowed(a.data(), window.data(), got.re.data(), got.im.data());
        EXPECT_TRUE(got == transform(*fft, windowed));
        fft->forwardWindowedMean(a.data(), b.data(), window.data(), got.re.data(), got.im.data());
        EXPECT_TRUE(got == transform(*fft, mean));
    }
}

// The tables are built once, in static storage, and each object carries its own work space.
TEST(RealFft, MakingAndRunningItAllocatesNothing) {
    ASSERT_TRUE(tavix::test::allocGuardSeesTheMallocFamily());
    const auto signals = tavix::test::fftSignals();
    Bins out;
    tavix::test::AllocGuard guard;
    for (RealFft::Path path : {RealFft::Path::FourLanes, RealFft::Path::EightLanes}) {
        RealFft fft(path); // 16 KB, on the stack
        for (const auto& signal : signals) {
            fft.forward(signal.x.data(), out.re.data(), out.im.data());
            fft.forwardWindowed(signal.x.data(), signal.x.data(), out.re.data(), out.im.data());
            fft.forwardWindowedMean(signal.x.data(), signal.x.data(), signal.x.data(), out.re.data(),
                                    out.im.data());
        }
    }
}

} // namespace
