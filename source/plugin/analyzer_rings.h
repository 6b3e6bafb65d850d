// The analyser feed: two rings through which the audio path hands the mono input and output of its
// blocks to the editor's spectrum analyser (editor/analyzer.h) while an analysis view is shown. The
// plug-in owns them; the audio entry is their one writer, the analyser their one reader.
//
// Each ring keeps the last 8192 samples and a 32-bit count of every sample appended (wrapping modulo
// 2^32, never reset); the next sample goes to index count mod 8192. The writer stores the samples and
// then advances the count with release ordering; the reader acquires the count before it copies the
// samples below it. The samples themselves are accessed as relaxed atomics, so a writer that laps a slow
// reader mid-copy hands it a mixed frame, never a data race. Allocation-free, lock-free, no system call.
#pragma once

#include <atomic>
#include <cstdint>

struct AnalyzerRings {
    static constexpr int kRingSize = 8192; // samples per ring (a power of two)
    static constexpr std::uint32_t kRingMask = kRingSize - 1;

    // Audio thread: appends m samples to the input or the output ring.
    void appendIn(const float* samples, int m) noexcept { append(ringIn, writeIn, samples, m); }
    void appendOut(const float* samples, int m) noexcept { append(ringOut, writeOut, samples, m); }

    // Stores m samples into `ring` from index count mod kRingSize onwards (wrapping at the ring's end),
    // then advances `count` by m with release ordering. Only the ring's writer calls this.
    static void append(float* ring, std::atomic<std::uint32_t>& count, const float* samples, int m) noexcept {
        if (m <= 0) return;
        // Only this thread writes the count, so its own last value is current.
        const std::uint32_t start = count.load(std::memory_order_relaxed);
        for (int j = 0; j < m; ++j) {
            const std::uint32_t index = (start + static_cast<std::uint32_t>(j)) & kRingMask;
            std::atomic_ref<float>(ring[index]).store(samples[j], std::memory_order_relaxed);
        }
        count.store(start + static_cast<std::uint32_t>(m), std::memory_order_release);
    }

    // Reader: copies n samples of the stream from position `from` on (wrapping at the ring's end) into
    // `out`. The caller has acquired a count of at least from + n.
    static void copy(const float* ring, std::uint32_t from, float* out, int n) noexcept {
        for (int j = 0; j < n; ++j) {
            const std::uint32_t index = (from + static_cast<std::uint32_t>(j)) & kRingMask;
            // The ring is never const (its writer stores into it); the reader only loads.
            out[j] = std::atomic_ref<float>(const_cast<float&>(ring[index])).load(std::memory_order_relaxed);
        }
    }

    // Ring of the mono input 0.5 (L + R) before processing, and its count.
    alignas(64) float ringIn[kRingSize] = {};
    std::atomic<std::uint32_t> writeIn{0};
    // Ring of the mono output 0.5 (L + R) after the engine, and its count.
    alignas(64) float ringOut[kRingSize] = {};
    std::atomic<std::uint32_t> writeOut{0};
};

static_assert((AnalyzerRings::kRingSize & AnalyzerRings::kRingMask) == 0,
              "the ring size must be a power of two");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<float>::is_always_lock_free);
