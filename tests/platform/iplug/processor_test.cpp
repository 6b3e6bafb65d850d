/*
 * Tests the processor layer under the plug-in: parsing of the channel I/O string, the rate, block,
 * tail and connection settings, and ProcessBuffers, the host entry that hands float or double
 * buffers on to TestPlug::ProcessBlock. Because TestPlug halves what it gets and counts its
 * blocks, each test can tell a processed block (outputs halved) from a passed-through one (outputs
 * equal inputs). Processing needs a successful reset first, from Activate, ResetProcessing or the
 * main-thread reset the first block requests. Before that, and after a throwing reset or block,
 * the buffers are passed through.
 */
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <stdexcept>
#include <vector>

#include "support/alloc_guard.h"
#include "test_plug.h"

namespace iplug::test {
namespace {

using State = IPlugProcessor::EProcessorState;

// A stereo host buffer of n frames: left i, right -i (in-place capable).
template <class Sample>
struct HostBuffers {
    // Sample k holds k + 1 on the left and -(k + 1) on the right, so no sample is zero and halving
    // is visible: index 3 holds 4 and should come out as 2.
    explicit HostBuffers(int n) : left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            left[static_cast<std::size_t>(i)] = static_cast<Sample>(i + 1);
            right[static_cast<std::size_t>(i)] = static_cast<Sample>(-(i + 1));
        }
    }
    std::vector<Sample> left, right;
    // Declared after the vectors, so it is initialised from their data once they are sized.
    // Passing ptrs as both input and output gives an in-place call.
    Sample* ptrs[2] = {left.data(), right.data()};
};

TEST(ChannelLayoutTest, LayoutsGiveTheLargestCountsAndMalformedOnesAreRefused) {
    struct Row {
        const char* io;
        int ins, outs;
    };
    // With several layouts the largest counts win: "1-1 2-2" gives 2 in and 2 out. Surrounding
    // spaces are accepted.
    const Row rows[] = {{"2-2", 2, 2}, {"1-1 2-2", 2, 2}, {"1-2", 1, 2}, {" 0-2 ", 0, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.io);
        Config config = MakeTestConfig();
        config.channelIOStr = r.io;
        IPlugProcessor processor(config);
        EXPECT_EQ(processor.MaxNChannels(kInput), r.ins);
        EXPECT_EQ(processor.MaxNChannels(kOutput), r.outs);
        EXPECT_EQ(processor.NChannelsConnected(kInput), r.ins) << "configured channels start connected";
        EXPECT_EQ(processor.NChannelsConnected(kOutput), r.outs);
    }
    // Each malformed string makes the constructor throw std::invalid_argument instead of building
    // a processor.
    for (const char* bad : {"", "2", "a-b", "2-", "-2", "9-9", "2-2 1x1"}) {
        SCOPED_TRACE(bad);
        Config config = MakeTestConfig();
        config.channelIOStr = bad;
        EXPECT_THROW(IPlugProcessor processor(config), std::invalid_argument);
    }
}

TEST(ProcessorSettingsTest, RateBlockTailAndConnections) {
    IPlugProcessor processor(MakeTestConfig());
    EXPECT_EQ(processor.GetSampleRate(), 44100.0);
    EXPECT_EQ(processor.GetBlockSize(), 1024);
    processor.SetSampleRate(96000.0);
    // A zero, negative or NaN rate and a zero block size are ignored, so the last valid 96000 and
    // 512 remain.
    processor.SetSampleRate(0.0);
    processor.SetSampleRate(-1.0);
    processor.SetSampleRate(std::numeric_limits<double>::quiet_NaN());
    processor.SetBlockSize(512);
    processor.SetBlockSize(0);
    EXPECT_EQ(processor.GetSampleRate(), 96000.0);
    EXPECT_EQ(processor.GetBlockSize(), 512);

    EXPECT_EQ(processor.GetTailSize(), 0);
    // INT_MAX marks an infinite tail; a negative size becomes 0, which is finite.
    processor.SetTailSize(2147483647);
    EXPECT_EQ(processor.GetTailSize(), INT_MAX);
    EXPECT_TRUE(processor.GetTailIsInfinite());
    processor.SetTailSize(-5);
    EXPECT_EQ(processor.GetTailSize(), 0);
    EXPECT_FALSE(processor.GetTailIsInfinite());
    EXPECT_EQ(processor.GetLatency(), 0);

    // As called here, the arguments are direction, first channel, count and state. Turning off
    // input 1 leaves one of two connected, and index 2, beyond the layout, reads as unconnected.
    processor.SetChannelConnections(kInput, 1, 1, false);
    EXPECT_EQ(processor.NInChansConnected(), 1);
    EXPECT_TRUE(processor.IsChannelConnected(kInput, 0));
    EXPECT_FALSE(processor.IsChannelConnected(kInput, 1));
    EXPECT_FALSE(processor.IsChannelConnected(kInput, 2));
    // Counts and starts outside the two configured channels are clipped: 0..5 off disconnects both
    // outputs, and -1..9 on connects both again.
    processor.SetChannelConnections(kOutput, 0, 5, false);
    EXPECT_EQ(processor.NOutChansConnected(), 0);
    processor.SetChannelConnections(kOutput, -1, 10, true);
    EXPECT_EQ(processor.NOutChansConnected(), 2);
}

TEST(ProcessBuffersTest, DoubleBuffersReachTheBlockAsTheHostGaveThem) {
    struct Row {
        const char* what;
        int nIn, nOut;
        bool nullRightIn;
        int connectedIn, connectedOut;
        bool rightOutWritten;
    };
    // With mono, only one output pointer is used, so the right output keeps its 9. With a null
    // right input, the block sees the null and writes silence. With five channels, the extras are
    // not counted as connected.
    const Row rows[] = {
        {"stereo", 2, 2, false, 2, 2, true},
        {"mono", 1, 1, false, 1, 1, false},
        {"null right input", 2, 2, true, 2, 2, true},
        {"more than configured", 5, 5, false, 2, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestPlug plug{InstanceInfo{}};
        ASSERT_TRUE(plug.Activate(48000.0, 64));
        HostBuffers<double> in(16);
        std::vector<double> outL(16, 9.0), outR(16, 9.0);
        // Five entries so the five-channel row has a pointer for every channel it claims.
        double* ins[5] = {in.left.data(), r.nullRightIn ? nullptr : in.right.data(), nullptr, nullptr,
                          nullptr};
        double* outs[5] = {outL.data(), outR.data(), nullptr, nullptr, nullptr};
        {
            tavix::test::AllocGuard guard;
            // Sixteen frames fit in the 64-frame block size, so double buffers reach ProcessBlock
            // in a single call.
            plug.ProcessBuffers(ins, r.nIn, outs, r.nOut, 16);
        }
        EXPECT_EQ(plug.blocks, 1);
        EXPECT_EQ(plug.blockSizes[0], 16);
        EXPECT_EQ(plug.lastInConnected, r.connectedIn);
        EXPECT_EQ(plug.lastOutConnected, r.connectedOut);
        // With one input the block still gets an inputs[1] entry, and it is null.
        EXPECT_EQ(plug.lastRightInNull, r.nullRightIn || r.nIn < 2);
        EXPECT_EQ(outL[3], 0.5 * 4);
        if (r.rightOutWritten) {
            EXPECT_EQ(outR[3], r.nullRightIn ? 0.0 : 0.5 * -4);
        } else {
            EXPECT_EQ(outR[3], 9.0);
        }
    }
}

TEST(ProcessBuffersTest, FloatBuffersAreConvertedInSlicesOfTheBlockSize) {
    TestPlug plug{InstanceInfo{}};
    ASSERT_TRUE(plug.Activate(48000.0, 64));
    HostBuffers<float> io(150);
    {
        tavix::test::AllocGuard guard;
        // Float buffers are converted in pieces no larger than the block size: 150 frames become
        // 64 + 64 + 22, each a separate ProcessBlock call. Every sample of the in-place buffers
        // still ends up halved.
        plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 150); // in place, longer than the block size
    }
    EXPECT_EQ(plug.blocks, 3);
    EXPECT_EQ(plug.blockSizes[0], 64);
    EXPECT_EQ(plug.blockSizes[1], 64);
    EXPECT_EQ(plug.blockSizes[2], 22);
    for (int i = 0; i < 150; ++i) {
        ASSERT_EQ(io.left[static_cast<std::size_t>(i)], 0.5f * static_cast<float>(i + 1)) << i;
        ASSERT_EQ(io.right[static_cast<std::size_t>(i)], -0.5f * static_cast<float>(i + 1)) << i;
    }
}

TEST(ProcessBuffersTest, OutputsThePlugInLeavesAloneReachTheHostUnchanged) {
    TestPlug plug{InstanceInfo{}};
    ASSERT_TRUE(plug.Activate(48000.0, 64));
    plug.leaveOutputs = true;
    HostBuffers<float> in(32);
    std::vector<float> outL(32, 0.1f), outR(32, 0.3f);
    float* outs[2] = {outL.data(), outR.data()};
    // ProcessBlock returns without writing, and the test expects the host's float outputs to keep
    // 0.1 and 0.3.
    plug.ProcessBuffers(in.ptrs, 2, outs, 2, 32);
    EXPECT_EQ(plug.blocks, 1);
    EXPECT_EQ(outL[31], 0.1f);
    EXPECT_EQ(outR[0], 0.3f);
}

TEST(ProcessBuffersTest, BeforeAnyResetBlocksPassThroughAndTheResetRunsOnTheMainThread) {
    TestPlug doubles{InstanceInfo{}};
    HostBuffers<double> din(8);
    std::vector<double> dOutL(8, 7.0), dOutR(8, 7.0);
    double* douts[2] = {dOutL.data(), dOutR.data()};
    TestPlug floats{InstanceInfo{}};
    HostBuffers<float> fin(8);
    std::vector<float> outL(8, 7.f), outR(8, 7.f);
    float* outs[2] = {outL.data(), outR.data()};
    {
        // The audio thread neither resets nor allocates: it passes the blocks through.
        tavix::test::AllocGuard guard;
        // Neither instance has been reset. The blocks pass straight through (index 1 keeps 2 and
        // -2), the state stays kNotReset, and work is requested for the main thread instead.
        doubles.ProcessBuffers(din.ptrs, 2, douts, 2, 8);
        doubles.ProcessBuffers(din.ptrs, 2, douts, 2, 8);
        floats.ProcessBuffers(fin.ptrs, 2, outs, 2, 8);
    }
    for (TestPlug* plug : {&doubles, &floats}) {
        EXPECT_EQ(plug->GetProcessorState(), State::kNotReset);
        EXPECT_EQ(plug->blocks, 0);
        EXPECT_EQ(plug->resets, 0);
        EXPECT_TRUE(plug->MainThreadWorkPending());
    }
    // Two blocks before the main thread runs still produce one OnMainThreadWorkRequested call.
    EXPECT_EQ(doubles.workSignals.load(), 1) << "one callback asked for, however many blocks";
    EXPECT_EQ(dOutL[1], 2.0);
    EXPECT_EQ(dOutR[1], -2.0);
    EXPECT_EQ(outL[1], 2.f);
    EXPECT_EQ(outR[1], -2.f);

    // The host's main thread resets; from the next block on the plug-in processes.
    for (TestPlug* plug : {&doubles, &floats}) {
        // Draining on the main thread runs the pending reset once. The next block is processed, so
        // input 2 comes out as 1.
        plug->PumpMainThread();
        EXPECT_EQ(plug->resets, 1);
        EXPECT_EQ(plug->GetProcessorState(), State::kReady);
        EXPECT_FALSE(plug->MainThreadWorkPending());
    }
    doubles.ProcessBuffers(din.ptrs, 2, douts, 2, 8);
    floats.ProcessBuffers(fin.ptrs, 2, outs, 2, 8);
    EXPECT_EQ(doubles.blocks, 1);
    EXPECT_EQ(floats.blocks, 1);
    EXPECT_EQ(dOutL[1], 1.0) << "halved";

    // A reset the host made itself meanwhile is not repeated.
    TestPlug hostReset{InstanceInfo{}};
    // The first block requests a main-thread reset, but Activate resets before the drain, so the
    // drain does not reset again and the total stays 1.
    hostReset.ProcessBuffers(din.ptrs, 2, douts, 2, 8);
    ASSERT_TRUE(hostReset.Activate(48000.0, 64));
    hostReset.PumpMainThread();
    EXPECT_EQ(hostReset.resets, 1);
}

TEST(ProcessBuffersTest, AFailedResetLeavesTheAudioUnchangedUntilAResetSucceeds) {
    TestPlug plug{InstanceInfo{}};
    plug.throwInReset = true;
    // OnReset throws, so Activate reports false and the processor is kFailed rather than ready.
    EXPECT_FALSE(plug.Activate(48000.0, 64));
    EXPECT_EQ(plug.GetProcessorState(), State::kFailed);

    HostBuffers<float> in(16);
    std::vector<float> outL(16, 7.f), outR(16, 7.f);
    float* outs[2] = {outL.data(), outR.data()};
    plug.ProcessBuffers(in.ptrs, 2, outs, 2, 16);
    HostBuffers<double> din(16);
    // While failed, both float and double calls pass through: index 5 keeps its input 6, and no
    // block runs.
    plug.ProcessBuffers(din.ptrs, 2, din.ptrs, 2, 16);
    EXPECT_EQ(plug.blocks, 0);
    EXPECT_EQ(outL[5], 6.f);
    EXPECT_EQ(outR[5], -6.f);
    EXPECT_EQ(din.left[5], 6.0);

    plug.throwInReset = false;
    // A reset that succeeds returns the processor to kReady, and the next block halves 6 to 3.
    EXPECT_TRUE(plug.ResetProcessing());
    EXPECT_EQ(plug.GetProcessorState(), State::kReady);
    plug.ProcessBuffers(in.ptrs, 2, outs, 2, 16);
    EXPECT_EQ(plug.blocks, 1);
    EXPECT_EQ(outL[5], 3.f);
}

TEST(ProcessBuffersTest, ABlockThatThrowsPassesThroughAndStopsProcessing) {
    TestPlug plug{InstanceInfo{}};
    ASSERT_TRUE(plug.Activate(48000.0, 64));
    plug.throwInProcess = true;
    HostBuffers<float> io(16);
    // The block throws after ProcessBlock has counted it. The host still gets the input passed
    // through, 6 and -6 at index 5, even in place, and the processor becomes kFailed.
    plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 16);
    EXPECT_EQ(plug.GetProcessorState(), State::kFailed);
    EXPECT_EQ(io.left[5], 6.f);
    EXPECT_EQ(io.right[5], -6.f);
    plug.throwInProcess = false;
    plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 16);
    EXPECT_EQ(plug.blocks, 1) << "no block until the next reset";
    // Only a new reset brings processing back; the block before it was not run.
    EXPECT_TRUE(plug.ResetProcessing());
    plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 16);
    EXPECT_EQ(plug.blocks, 2);
    EXPECT_EQ(io.left[5], 3.f);
}

TEST(ProcessBuffersTest, ResetsKeepTheLargestBufferAndEmptyBlocksStillArrive) {
    TestPlug plug{InstanceInfo{}};
    ASSERT_TRUE(plug.Activate(48000.0, 128));
    // The smaller reset keeps the 128-frame capacity from the first one. The 100-frame float call
    // therefore arrives as one block, although the last block size set was 32.
    ASSERT_TRUE(plug.Activate(48000.0, 32)); // smaller: the buffers keep their size
    HostBuffers<float> io(100);
    plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 100);
    EXPECT_EQ(plug.blocks, 1);
    EXPECT_EQ(plug.blockSizes[0], 100);
    // A zero-frame call still reaches ProcessBlock, with nFrames 0.
    plug.ProcessBuffers(io.ptrs, 2, io.ptrs, 2, 0);
    EXPECT_EQ(plug.blocks, 2);
    EXPECT_EQ(plug.blockSizes[1], 0);
}

TEST(PassThroughBuffersTest, CopiesSilencesAndSkips) {
    HostBuffers<double> in(4);
    std::vector<double> a(4, 9.0), b(4, 9.0), c(4, 9.0);
    double* outs[3] = {a.data(), nullptr, c.data()};
    // Output c gets input c. The null output is skipped, so b keeps its 9s. Output 2 has no input
    // among the two given, so it is silenced.
    IPlugProcessor::PassThroughBuffers(in.ptrs, 2, outs, 3, 4);
    EXPECT_EQ(a, in.left);
    EXPECT_EQ(b, std::vector<double>(4, 9.0));
    EXPECT_EQ(c, std::vector<double>(4, 0.0)) << "an output without an input is silent";
    HostBuffers<float> io(4);
    IPlugProcessor::PassThroughBuffers(io.ptrs, 2, io.ptrs, 2, 4); // in place
    EXPECT_EQ(io.left[3], 4.f);
    // Without any input array, the output is silenced: left[3] goes from 4 to 0.
    IPlugProcessor::PassThroughBuffers(static_cast<float**>(nullptr), 2, io.ptrs, 1, 4);
    EXPECT_EQ(io.left[3], 0.f);
}

} // namespace
} // namespace iplug::test
