// The analyser's threads at once: an audio thread appending chunks to both rings, an editor thread
// running process(), and a resetting thread rebuilding the band table. Runs under ThreadSanitizer.
#include "editor/analyzer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "analyzer_test_support.h"

namespace {

constexpr std::uint32_t kTotal = 2048u * 120u; // samples per ring
constexpr int kChunk = 256;

float inValue(std::uint32_t n) {
    return static_cast<float>(n & 0xFFFFFu);
}
float outValue(std::uint32_t n) {
    return -1.0f - static_cast<float>(n & 0xFFFFFu);
}

TEST(SpectralAnalyzerRace, AppendProcessAndPrepareRunConcurrently) {
    auto a = analyzer_test::makeAnalyzer();
    // How far the editor has read; the audio thread never runs more than one ring ahead of it, so
    // every sample the editor copies is the one written for that position.
    std::atomic<std::uint32_t> consumedIn{0};
    std::atomic<std::uint32_t> consumedOut{0};
    std::atomic<bool> audioDone{false};
    std::atomic<bool> done{false};
    int badFrames = 0;
    int analysedFrames = 0;

    std::thread audio([&] {
        float in[kChunk];
        float out[kChunk];
        std::uint32_t count = 0;
        while (count < kTotal) {
            const std::uint32_t limit = std::min(consumedIn.load(std::memory_order_acquire),
                                                 consumedOut.load(std::memory_order_acquire)) +
                                        AnalyzerRings::kRingSize;
            if (count + kChunk > limit) {
                std::this_thread::yield();
                continue;
            }
            for (int j = 0; j < kChunk; ++j) {
                in[j] = inValue(count + static_cast<std::uint32_t>(j));
                out[j] = outValue(count + static_cast<std::uint32_t>(j));
            }
            AnalyzerRings::append(a->ringIn, a->writeIn, in, kChunk);
            AnalyzerRings::append(a->ringOut, a->writeOut, out, kChunk);
            count += kChunk;
        }
        audioDone.store(true, std::memory_order_release);
    });

    std::thread reset([&] {
        bool fast = false;
        while (!done.load(std::memory_order_acquire)) {
            a->prepare(fast ? 48000.0 : 44100.0);
            fast = !fast;
            std::this_thread::yield();
        }
    });

    std::thread editor([&] {
        std::uint32_t lastIn = 0;
        for (;;) {
            const bool finished = audioDone.load(std::memory_order_acquire);
            a->process();
            consumedIn.store(a->readIn, std::memory_order_release);
            consumedOut.store(a->readOut, std::memory_order_release);
            if (a->readIn != lastIn && a->readIn >= 4096) {
                // The frame holds the 4096 samples before the read position, in order.
                ++analysedFrames;
                const std::uint32_t first = a->readIn - 4096;
                for (int i = 0; i < 4096; i += 97)
                    if (a->frameIn[i] != inValue(first + i)) ++badFrames;
                if (a->frameIn[4095] != inValue(a->readIn - 1)) ++badFrames;
            }
            if (a->readOut >= 4096 && a->frameOut[4095] != outValue(a->readOut - 1)) ++badFrames;
            lastIn = a->readIn;
            // Band values read by the views on this thread.
            volatile float sink = a->bandIn[0] + a->bandOut[255] + a->shapeDiff[128];
            (void)sink;
            // A backlog cut can leave the read position off the hop grid: done once less than a
            // hop remains after the writer finished.
            if (finished && kTotal - a->readIn < SpectralAnalyzer::kHop &&
                kTotal - a->readOut < SpectralAnalyzer::kHop)
                break;
        }
        done.store(true, std::memory_order_release);
    });

    audio.join();
    editor.join();
    reset.join();

    EXPECT_EQ(badFrames, 0);
    EXPECT_GT(analysedFrames, 0);
    EXPECT_EQ(a->writeIn.load(), kTotal);
    EXPECT_EQ(a->writeOut.load(), kTotal);
    const float rate = a->sampleRate.load();
    EXPECT_TRUE(rate == 44100.0f || rate == 48000.0f);
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        ASSERT_GE(a->bandLo[k].load(), 1);
        ASSERT_LT(a->bandLo[k].load(), a->bandHi[k].load());
    }
}

// An audio thread far faster than the editor (an offline render with an analysis view open) laps
// the reader while it copies; the frames may then mix samples, but nothing races and every result
// stays finite.
TEST(SpectralAnalyzerRace, WriterLappingTheReaderIsNoDataRace) {
    auto a = analyzer_test::makeAnalyzer();
    std::atomic<bool> done{false};

    std::thread audio([&] {
        float chunk[kChunk];
        std::uint32_t count = 0;
        while (!done.load(std::memory_order_acquire)) {
            for (int j = 0; j < kChunk; ++j)
                chunk[j] = (count + static_cast<std::uint32_t>(j)) % 64 < 32 ? 0.5f : -0.5f;
            AnalyzerRings::append(a->ringIn, a->writeIn, chunk, kChunk);
            AnalyzerRings::append(a->ringOut, a->writeOut, chunk, kChunk);
            count += kChunk;
        }
    });

    // The editor runs until it has made a good number of updates while the writer kept going.
    int updates = 0;
    while (updates < 60) {
        const std::int32_t row = a->historyRow;
        a->process();
        if (a->historyRow != row) ++updates;
    }
    done.store(true, std::memory_order_release);
    audio.join();

    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        ASSERT_TRUE(std::isfinite(a->bandIn[k])) << k;
        ASSERT_TRUE(std::isfinite(a->bandOut[k])) << k;
        ASSERT_TRUE(std::isfinite(a->shapeDiff[k])) << k;
    }
}

} // namespace
