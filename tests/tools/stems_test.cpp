// The built-in demo stems: deterministic, and each where a mix engineer expects it.
#include <cmath>

#include <gtest/gtest.h>

#include "host/features.h"
#include "host/stems.h"

namespace tavix::test {
namespace {

using host::Stem;

host::TrackFeatures measure(Stem stem, double rate = 48000.0, double seconds = 4.0) {
    std::vector<float> l, r;
    host::renderStem(stem, rate, static_cast<std::size_t>(rate * seconds), l, r);
    return host::measureFeatures(l.data(), r.data(), l.size(), rate);
}

TEST(StemsTest, SameRateAndLengthGiveTheSameSamples) {
    for (const host::StemInfo& info : host::stemCatalog()) {
        SCOPED_TRACE(info.name);
        std::vector<float> l1, r1, l2, r2;
        host::renderStem(info.stem, 44100.0, 30000, l1, r1);
        host::renderStem(info.stem, 44100.0, 30000, l2, r2);
        EXPECT_EQ(l1, l2);
        EXPECT_EQ(r1, r2);
        Stem found;
        ASSERT_TRUE(host::stemByName(info.name, found));
        EXPECT_EQ(found, info.stem);
    }
    Stem none;
    EXPECT_FALSE(host::stemByName("cowbell", none));
}

TEST(StemsTest, EachStemSitsWhereItBelongs) {
    const host::TrackFeatures kick = measure(Stem::kKick);
    const host::TrackFeatures bass = measure(Stem::kBass);
    const host::TrackFeatures pad = measure(Stem::kPad);
    const host::TrackFeatures guitar = measure(Stem::kGuitar);
    const host::TrackFeatures keys = measure(Stem::kKeys);
    const host::TrackFeatures hihat = measure(Stem::kHihat);
    EXPECT_LT(kick.centroidHz, 200.0);
    EXPECT_LT(bass.centroidHz, 800.0);
    EXPECT_GT(hihat.centroidHz, 6000.0);
    EXPECT_GT(pad.centroidHz, bass.centroidHz);
    // The two instruments compete in one band: their centroids lie within half an octave.
    EXPECT_LT(std::fabs(std::log2(guitar.centroidHz / keys.centroidHz)), 0.5)
        << guitar.centroidHz << " Hz against " << keys.centroidHz << " Hz";
    for (const host::TrackFeatures* f : {&kick, &bass, &pad, &guitar, &keys, &hihat}) {
        EXPECT_GT(f->rmsDb, -40.0);
        EXPECT_LT(f->rmsDb, -12.0);
        EXPECT_GT(f->activeFrames, 80);
    }
    // Guitar and keys lean slightly apart; the rest sit in the middle.
    EXPECT_LT(guitar.balance, -0.05);
    EXPECT_GT(keys.balance, 0.05);
    EXPECT_NEAR(kick.balance, 0.0, 1e-3);
}

} // namespace
} // namespace tavix::test
