#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "dft_reference.h"
#include "platform/fft/real_fft.h"
#include "support/alloc_guard.h"

using platform::RealFft;

namespace {

std::vector<float> randomFrame(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
        v = 0.3f + dist(rng); // the offset gives the DC bin a value of its own
    return x;
}

TEST(RealFft, EveryBinMatchesTheDirectTransform) {
    for (int n : {4096, 2, 8, 60, 1000, 2048}) {
        SCOPED_TRACE(n);
        RealFft fft(n);
        ASSERT_EQ(fft.size(), n);
        ASSERT_EQ(fft.binCount(), n / 2 + 1);

        const std::vector<float> x = randomFrame(n, 1234u + static_cast<unsigned>(n));
        const std::vector<double> xd(x.begin(), x.end());
        const auto ref = tavix::test::directRealDft(xd.data(), n);

        // Exactly binCount() outputs: the sanitizer catches a write past them.
        std::vector<float> re(static_cast<std::size_t>(fft.binCount()));
        std::vector<float> im(static_cast<std::size_t>(fft.binCount()));
        fft.forward(x.data(), re.data(), im.data());

        // A bin of a noise frame has a magnitude of the order of sqrt(energy); a scale or ordering
        // mistake moves bins by that much, single-precision rounding by a few millionths of it.
        double energy = 0.0;
        for (double v : xd)
            energy += v * v;
        const double tol = 1e-5 * std::sqrt(energy);
        for (int k = 0; k <= n / 2; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            EXPECT_NEAR(re[kk], ref[kk].real(), tol) << "bin " << k;
            EXPECT_NEAR(im[kk], ref[kk].imag(), tol) << "bin " << k;
        }
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[static_cast<std::size_t>(n / 2)], 0.0f);
    }
}

TEST(RealFft, PureTonesLandInTheirBinsWithForwardSignAndNoScaling) {
    constexpr int n = 16;
    const double pi = 3.14159265358979323846;
    RealFft fft(n);
    float x[n];
    float re[n / 2 + 1];
    float im[n / 2 + 1];

    // cos at bin 3 -> X[3] = n/2 (real); sin at bin 5 -> X[5] = -i n/2.
    for (int j = 0; j < n; ++j) {
        x[j] = static_cast<float>(std::cos(2.0 * pi * 3 * j / n) + std::sin(2.0 * pi * 5 * j / n));
    }
    fft.forward(x, re, im);
    for (int k = 0; k <= n / 2; ++k) {
        const float wantRe = k == 3 ? 8.0f : 0.0f;
        const float wantIm = k == 5 ? -8.0f : 0.0f;
        EXPECT_NEAR(re[k], wantRe, 1e-5f) << "bin " << k;
        EXPECT_NEAR(im[k], wantIm, 1e-5f) << "bin " << k;
    }

    // A constant lands in DC with the sum of the samples; an alternating sign in Nyquist.
    for (int j = 0; j < n; ++j)
        x[j] = 0.5f + (j % 2 == 0 ? 1.0f : -1.0f);
    fft.forward(x, re, im);
    EXPECT_NEAR(re[0], 8.0f, 1e-5f);
    EXPECT_NEAR(re[n / 2], 16.0f, 1e-5f);
    for (int k = 1; k < n / 2; ++k)
        EXPECT_NEAR(std::hypot(re[k], im[k]), 0.0f, 1e-5f) << "bin " << k;
}

TEST(RealFft, RejectsSizesItCannotTransformWithoutAllocating) {
    for (int n : {0, 1, -4, 7, 4095, 14, 2 * 7 * 64}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(RealFft::isSupportedSize(n));
        EXPECT_THROW(RealFft{n}, std::invalid_argument);
    }
    for (int n : {2, 4, 6, 10, 4096, 2 * 3 * 5 * 8})
        EXPECT_TRUE(RealFft::isSupportedSize(n)) << n;
}

// The transform library allocates with malloc: the guard watches that family too, in every build.
TEST(RealFft, ForwardAllocatesNothing) {
    ASSERT_TRUE(tavix::test::allocGuardSeesTheMallocFamily());
    // The guard must see the transform's own allocations, or this test could not fail.
    tavix::test::armAllocGuard();
    { RealFft probe(8); }
    const tavix::test::AllocCounts setUp = tavix::test::disarmAllocGuard();
    ASSERT_GT(setUp.allocations, 0u);
    ASSERT_GT(setUp.frees, 0u);

    RealFft fft(4096);
    const std::vector<float> x = randomFrame(4096, 7u);
    std::vector<float> re(2049);
    std::vector<float> im(2049);
    tavix::test::AllocGuard guard;
    for (int i = 0; i < 8; ++i)
        fft.forward(x.data(), re.data(), im.data());
}

} // namespace
