// Our transform against KissFFT, where the system has it: the bins of a table of frames, and the
// analysis features that the extractor computes from them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include "fft_signals.h"
#include "flock/feature_extractor.h"
#include "flock/feature_reference.h"
#include "platform/fft/real_fft.h"

using platform::RealFft;
using tavix::test::kFftBins;
using tavix::test::kFftSize;

namespace {

// Owns a KissFFT real-input plan of kFftSize samples, freed in the destructor; copying is deleted
// so the plan is freed only once.
class Kiss {
public:
    Kiss() : mCfg(kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr)), mBins(kFftBins) {}
    ~Kiss() { kiss_fftr_free(mCfg); }
    Kiss(const Kiss&) = delete;
    Kiss& operator=(const Kiss&) = delete;

    // Runs the forward transform into the member buffer and widens the first kFftBins results to
    // double, matching the form binsOf builds from our transform; x must hold kFftSize samples.
    std::vector<std::complex<double>> bins(const float* x) {
        kiss_fftr(mCfg, x, mBins.data());
        std::vector<std::complex<double>> out(kFftBins);
        for (int k = 0; k < kFftBins; ++k)
            out[static_cast<std::size_t>(k)] = {mBins[static_cast<std::size_t>(k)].r,
                                                mBins[static_cast<std::size_t>(k)].i};
        return out;
    }

private:
    kiss_fftr_cfg mCfg;
    std::vector<kiss_fft_cpx> mBins;
};

// A tolerance of 1e-5 of the largest bin is a ten-thousandth of a percent; every signal goes
// through both the four-lane and eight-lane paths against the same KissFFT bins.
TEST(RealFftAgainstKissFft, BinsAgreeWithinATenThousandthOfAPercentOfTheLargest) {
    Kiss kiss;
    for (RealFft::Path path : {RealFft::Path::FourLanes, RealFft::Path::EightLanes}) {
        auto fft = std::make_unique<RealFft>(path);
        for (const auto& signal : tavix::test::fftSignals()) {
            SCOPED_TRACE(signal.name +
                         (fft->path() == RealFft::Path::FourLanes ? ", four lanes" : ", eight lanes"));
            std::vector<float> re(kFftBins), im(kFftBins);
            fft->forward(signal.x.data(), re.data(), im.data());
            tavix::test::expectBinsNear(tavix::test::binsOf(re.data(), im.data()), kiss.bins(signal.x.data()),
                                        1e-5);
        }
    }
}

// The extractor's features from our transform against their definitions with KissFFT's bins and every
// sum in double precision: within 1e-5 relative (relative to 1 where the value itself is near 0).
TEST(RealFftAgainstKissFft, AnalysisFeaturesAgree) {
    constexpr int kFrame = tavix::FeatureExtractor::kFrameSize;
    constexpr int kHop = tavix::FeatureExtractor::kHopSize;
    constexpr double kRate = 48000.0;
    const double pi = 3.14159265358979323846;
    struct Case {
        const char* name;
        std::function<std::pair<float, float>(int)> gen;
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Sized to the three hops pushed below, since the noise generators index these vectors by the
    // sample number n.
    std::vector<float> noiseL(3 * kHop), noiseR(3 * kHop);
    for (int i = 0; i < 3 * kHop; ++i) {
        noiseL[static_cast<std::size_t>(i)] = u(rng);
        noiseR[static_cast<std::size_t>(i)] = u(rng);
    }
    const Case cases[] = {
        {"noise",
         [&](int n) {
             return std::pair{noiseL[n], noiseR[n]};
         }},
        {"1 kHz sine",
         [&](int n) {
             const float x = static_cast<float>(std::sin(2.0 * pi * 1000.0 * n / kRate));
             return std::pair{x, x};
         }},
        {"bass and a faint hiss on the right",
         [&](int n) {
             const float bass = 0.8f * static_cast<float>(std::sin(2.0 * pi * 60.0 * n / kRate));
             return std::pair{bass, bass + 1e-3f * noiseR[n]};
         }},
        {"one click a frame",
         [](int n) {
             // One spike at sample 1000 of every 4096, on the left channel only, so balance and
             // crest see a single peak over silence.
             return std::pair{n % 4096 == 1000 ? 0.9f : 0.0f, 0.0f};
         }},
    };
    Kiss kiss;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fx = std::make_unique<tavix::FeatureExtractor>();
        fx->prepare(kRate);
        std::vector<float> l, r;
        int frames = 0;
        // Exactly three hops of samples are pushed, and each completed frame makes pushSample
        // return true.
        for (int n = 0; n < 3 * kHop; ++n) {
            const auto [a, b] = c.gen(n);
            l.push_back(a);
            r.push_back(b);
            frames += fx->pushSample(a, b) ? 1 : 0;
        }
        // ASSERT ends this case before the features are read if the extractor did not complete
        // exactly three frames.
        ASSERT_EQ(frames, 3);

        // Their definitions in double precision, with KissFFT's bins of the windowed frame in single.
        const std::size_t start = l.size() - kFrame;
        const tavix::test::ExpectedFeatures e = tavix::test::featuresByDefinition(
            l.data() + start, r.data() + start, kFrame, kRate, [&](const std::vector<double>& x) {
                const std::vector<float> xf(x.begin(), x.end());
                return kiss.bins(xf.data());
            });
        const double want[4] = {e.centroidHz, e.rmsDb, e.balance, e.crestDb};
        const double got[4] = {fx->centroidHz, fx->rmsDb, fx->balance, fx->crestDb};
        const char* names[4] = {"centroid", "level", "balance", "crest"};
        for (int f = 0; f < 4; ++f)
            EXPECT_NEAR(got[f], want[f], 1e-5 * std::max(std::fabs(want[f]), 1.0)) << names[f];
    }
}

} // namespace
