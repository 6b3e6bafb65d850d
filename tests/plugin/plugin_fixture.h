// A plug-in under test: a private registry, a private preset folder, and helpers to run blocks the
// way a host does.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/tavix_plugin.h"
#include "presets/preset_test_support.h"
#include "support/test_registry.h"

namespace tavix::test {

class PluginTest : public ::testing::Test {
protected:
    std::unique_ptr<Tavix> makePlug() { return std::make_unique<Tavix>(iplug::InstanceInfo{}); }

    // Runs one stereo block through the framework's entry, as a format base does.
    static void run(Tavix& plug, std::vector<double>& l, std::vector<double>& r, std::vector<double>& outL,
                    std::vector<double>& outR, int nIn = 2, int nOut = 2) {
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {outL.data(), outR.data()};
        plug.ProcessBuffers(in, nIn, out, nOut, static_cast<int>(l.size()));
    }

    // Resets the plug-in for a rate and maximum block size, as a host's setup call does.
    static void reset(Tavix& plug, double rate, int blockSize) {
        plug.SetSampleRate(rate);
        plug.SetBlockSize(blockSize);
        ASSERT_TRUE(plug.ResetProcessing());
    }

    EnvRestore mDataHomeEnv{"XDG_DATA_HOME"};
    TempDataHome mDataHome;
    TestRegistry mRegistry;
};

} // namespace tavix::test
