// The per-sample chain compiled for processors with fused multiply-add instructions and, outside
// Windows, AVX2, whose 256-bit vectors run the transient shaper's detector and gain eight samples at a
// time. The engine calls it only after checking the processor at run time. (64-bit Windows keeps the
// stack at 16 bytes, less than the compiler needs for spilling 256-bit vectors: there the shaper runs
// on four lanes.)
#include "flock/engine_chain_fma.h"

#if TAVIX_CHAIN_HAS_FMA_PATH

#include <immintrin.h>
#include <math.h>

#include "flock/engine.h"

// Only the code below this point is compiled for the wider instruction set; every header above is
// compiled for the baseline, so no shared inline function can be emitted with instructions that an
// older processor lacks.
#pragma GCC push_options
#if TAVIX_CHAIN_WIDE_SHAPER
#pragma GCC target("fma,avx2")
#else
#pragma GCC target("fma")
#endif

#include "flock/engine_chain.h"

namespace tavix::chain {

namespace {

#if TAVIX_CHAIN_WIDE_SHAPER
// The operations of lane_math.h on eight lanes.
struct FmaWideLanes {
    using V = __m256;
    static constexpr int kWidth = 8;
    static V set1(float a) { return _mm256_set1_ps(a); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V div(V a, V b) { return _mm256_div_ps(a, b); }
    static V fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V lessSelect(V a, V b, V x, V y) {
        return _mm256_blendv_ps(y, x, _mm256_cmp_ps(a, b, _CMP_LT_OQ));
    }
    static V copySign(V m, V s) {
        const V sign = _mm256_set1_ps(-0.0f);
        return _mm256_or_ps(_mm256_andnot_ps(sign, m), _mm256_and_ps(sign, s));
    }
    static V splitExponent(V x, V& e) {
        const __m256i bits = _mm256_castps_si256(x);
        e = _mm256_cvtepi32_ps(_mm256_sub_epi32(
            _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff)), _mm256_set1_epi32(126)));
        return _mm256_castsi256_ps(
            _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(static_cast<int>(0x807fffffu))),
                            _mm256_set1_epi32(0x3f000000)));
    }
    static V pow2(V n) {
        return _mm256_castsi256_ps(
            _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23));
    }
};
#endif

struct FmaLanes {
    using V = __m128;
#if TAVIX_CHAIN_WIDE_SHAPER
    using Wide = FmaWideLanes;
#else
    using Wide = FmaLanes;
#endif
    static constexpr int kWidth = 4;
    static V load(const float* p) {
        return _mm_loadu_ps(p);
    }
    static void store(float* p, V v) {
        _mm_storeu_ps(p, v);
    }
    static V set1(float a) {
        return _mm_set1_ps(a);
    }
    static V load4(const float* p) {
        return _mm_loadu_ps(p);
    }
    static void store4(float* p, V v) {
        _mm_storeu_ps(p, v);
    }
    static V add(V a, V b) {
        return _mm_add_ps(a, b);
    }
    static V sub(V a, V b) {
        return _mm_sub_ps(a, b);
    }
    static V mul(V a, V b) {
        return _mm_mul_ps(a, b);
    }
    static V div(V a, V b) {
        return _mm_div_ps(a, b);
    }
    static V sqrt(V a) {
        return _mm_sqrt_ps(a);
    }
    static V fma(V a, V b, V c) {
        return _mm_fmadd_ps(a, b, c);
    }
    static V panFactor(V q) {
        const V k = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(q));
        return _mm_blendv_ps(k, _mm_set1_ps(1e6f), _mm_cmplt_ps(q, _mm_set1_ps(1e-12f)));
    }
    static V abs(V a) {
        return _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
    }
    // a < b ? a : b, as minps takes it.
    static V min(V a, V b) {
        return _mm_min_ps(a, b);
    }
    static V lessSelect(V a, V b, V x, V y) {
        return _mm_blendv_ps(y, x, _mm_cmplt_ps(a, b));
    }
    static V copySign(V m, V s) {
        const V sign = _mm_set1_ps(-0.0f);
        return _mm_or_ps(_mm_andnot_ps(sign, m), _mm_and_ps(sign, s));
    }
    // For normal numbers: the exponent field less 126, and the mantissa with the exponent of 0.5.
    static V splitExponent(V x, V& e) {
        const __m128i bits = _mm_castps_si128(x);
        e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff)),
                                          _mm_set1_epi32(126)));
        return _mm_castsi128_ps(_mm_or_si128(
            _mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(0x807fffffu))), _mm_set1_epi32(0x3f000000)));
    }
    static V pow2(V n) {
        return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_cvtps_epi32(n), _mm_set1_epi32(127)), 23));
    }
    template <int j>
    static V broadcast(V a) {
        return _mm_shuffle_ps(a, a, _MM_SHUFFLE(j, j, j, j));
    }
    template <int j>
    static V pairDup(V a, V b) {
        return _mm_shuffle_ps(a, b, _MM_SHUFFLE(j, j, j, j));
    }
    static V lane0Of(V s0, V s1, V s2, V s3) {
        return _mm_movelh_ps(_mm_unpacklo_ps(s0, s1), _mm_unpacklo_ps(s2, s3));
    }
    static V lane2Of(V s0, V s1, V s2, V s3) {
        return _mm_movelh_ps(_mm_unpackhi_ps(s0, s1), _mm_unpackhi_ps(s2, s3));
    }
    static void transpose4(V& s0, V& s1, V& s2, V& s3) {
        _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
    }
    static bool equal(V a, V b) {
        return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF;
    }
    static bool anyAbove(V a, float t) {
        const V magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), a);
        return _mm_movemask_ps(_mm_cmpgt_ps(magnitude, _mm_set1_ps(t))) != 0;
    }
};

} // namespace

void runChainFma(TavixEngine& engine, bool transient, const float* inL, const float* inR, float* outL,
                 float* outR, int begin, int end) {
    if (transient)
        runChain<FmaLanes, true>(engine, inL, inR, outL, outR, begin, end);
    else
        runChain<FmaLanes, false>(engine, inL, inR, outL, outR, begin, end);
}

} // namespace tavix::chain

#pragma GCC pop_options

namespace tavix::chain {

bool processorHasFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") && (!TAVIX_CHAIN_WIDE_SHAPER || __builtin_cpu_supports("avx2"));
}

} // namespace tavix::chain

#endif
