// Entry points of the per-sample chain compiled for processors with fused multiply-add instructions.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
#define TAVIX_CHAIN_HAS_FMA_PATH 1
#else
#define TAVIX_CHAIN_HAS_FMA_PATH 0
#endif

namespace tavix {
class TavixEngine;
}

namespace tavix::chain {

#if TAVIX_CHAIN_HAS_FMA_PATH
// True when the processor (and the operating system) support the fused multiply-add instructions.
bool processorHasFma();
void runChainFma(TavixEngine& engine, bool transient, const float* inL, const float* inR, float* outL,
                 float* outR, int begin, int end);
#endif

} // namespace tavix::chain
