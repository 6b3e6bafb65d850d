// Entry points of the per-sample chain compiled for processors with fused multiply-add instructions.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define TAVIX_CHAIN_HAS_FMA_PATH 1
#else
#define TAVIX_CHAIN_HAS_FMA_PATH 0
#endif
// The fused multiply-add path also asks for AVX2 and runs the transient shaper's detector and gain on
// its 256-bit vectors; not on Windows (see engine_chain_fma.cpp).
#if TAVIX_CHAIN_HAS_FMA_PATH && !defined(_WIN32)
#define TAVIX_CHAIN_WIDE_SHAPER 1
#else
#define TAVIX_CHAIN_WIDE_SHAPER 0
#endif

namespace tavix {
class TavixEngine;
}

namespace tavix::chain {

#if TAVIX_CHAIN_HAS_FMA_PATH
// True when the processor (and the operating system) support the fused multiply-add instructions, and
// AVX2 where the path uses it.
bool processorHasFma();
void runChainFma(TavixEngine& engine, bool transient, const float* inL, const float* inR, float* outL,
                 float* outR, int begin, int end);
#endif

} // namespace tavix::chain
