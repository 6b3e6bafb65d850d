// The state extension: the plug-in's chunk alone, through streams that behave as hosts' do.
#include "clap/clap_test_support.h"
#include "platform/iplug/iplug_constants.h"

namespace tavix::test {
namespace {

class ClapStateTest : public ::testing::Test {
protected:
    host::ClapModule module{clapModulePath()};

    // Asserts that the save call succeeds but still returns whatever the sink collected, so a
    // failed save shows up as a size or byte mismatch in the caller. The default chunk of 1 << 20
    // lets each write go through whole.
    static std::vector<std::uint8_t> save(host::ClapInstance& plug, std::size_t chunk = 1 << 20) {
        ByteSink sink;
        sink.chunk = chunk;
        const clap_ostream s = sink.stream();
        EXPECT_TRUE(plug.stateExtension()->save(plug.plugin(), &s));
        return sink.bytes;
    }
    static bool load(host::ClapInstance& plug, ByteSource& source) {
        const clap_istream s = source.stream();
        return plug.stateExtension()->load(plug.plugin(), &s);
    }
    // Starts from NaN, which compares unequal to everything, so a failed read can never pass an
    // EXPECT_EQ on the result.
    static double value(host::ClapInstance& plug, int index) {
        double v = NAN;
        EXPECT_TRUE(plug.paramValue(index, v));
        return v;
    }
};

// memcpy reads an unaligned field in host byte order without an aliasing cast; the caller must
// keep at + 4 within the buffer.
std::int32_t int32At(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

double doubleAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    double v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

TEST_F(ClapStateTest, SavedStateIsTheChunkAlone) {
    auto plug = module.create();
    ASSERT_TRUE(plug->setParam(0, 222.2));
    ASSERT_TRUE(plug->setParam(7, 3.0));
    const std::vector<std::uint8_t> state = save(*plug);
    // The size follows from the offsets checked below: 4 bytes of magic, a 4-byte version, the
    // name field from 8 to 72, three int32 fields at 72, 76 and 80, and 12 doubles from 124,
    // giving 124 + 12 * 8 = 220.
    ASSERT_EQ(state.size(), 220u) << "version 5 chunk, no host-bypass flag after it";
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "XVAT");
    EXPECT_EQ(int32At(state, 4), 5);
    EXPECT_EQ(state[8], 0) << "a default name is not saved";
    EXPECT_EQ(int32At(state, 72), 960);
    EXPECT_EQ(int32At(state, 76), 600);
    EXPECT_EQ(int32At(state, 80), 0) << "Link Params is off";
    EXPECT_EQ(doubleAt(state, 124 + 0 * 8), 222.2);
    EXPECT_EQ(doubleAt(state, 124 + 7 * 8), 3.0);
    EXPECT_EQ(doubleAt(state, 124 + 11 * 8), 0.0);
    // A stream that takes a few bytes per write gets the same bytes.
    EXPECT_EQ(save(*plug, 5), state);
    EXPECT_EQ(save(*plug, 1), state);
}

TEST_F(ClapStateTest, LoadWithSmallReadsAndResaveIsIdentical) {
    auto source = module.create();
    const double values[12] = {42.5, 12.3, 99.9, 0.0, 100.0, 1.5, 1.0, 4.0, 1.0, 0.0, -77.7, 33.3};
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(source->setParam(i, values[i]));
    const std::vector<std::uint8_t> state = save(*source);

    // A chunk of 7 splits doubles across reads, 1 gives one byte per read, and 256 delivers the
    // whole 220-byte chunk in a single read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{256}}) {
        SCOPED_TRACE(chunk);
        auto target = module.create();
        ByteSource in;
        in.bytes = state;
        in.chunk = chunk;
        ASSERT_TRUE(load(*target, in));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(value(*target, i), values[i]) << "parameter " << i;
        // Saving the loaded instance again must give back the exact bytes, not just equal
        // parameter values.
        EXPECT_EQ(save(*target), state);
    }
}

TEST_F(ClapStateTest, ParameterValuesAloneAreTakenAsTheProgramForm) {
    auto plug = module.create();
    // 96 bytes is 12 doubles of 8 bytes each: the parameter block with no magic or header in front
    // of it.
    std::vector<std::uint8_t> bytes(96);
    const double values[12] = {220, 100, 45, 65, 55, 70, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes.data(), values, sizeof values);
    ByteSource in;
    in.bytes = bytes;
    ASSERT_TRUE(load(*plug, in));
    EXPECT_EQ(value(*plug, 0), 220.0);
    EXPECT_EQ(value(*plug, 5), 70.0);
}

TEST_F(ClapStateTest, InvalidStatesAreRefused) {
    auto reference = module.create();
    ASSERT_TRUE(reference->setParam(1, 42.0));
    ASSERT_TRUE(reference->setParam(11, 77.0));
    const std::vector<std::uint8_t> good = save(*reference);
    ASSERT_EQ(good.size(), 220u);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        long failAt;
        bool endless;
        std::size_t chunk;
    };
    std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 8);
    std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    // 40 zero bytes hold only five doubles, too few for the 12 parameters.
    std::vector<std::uint8_t> shortValues(40, 0);
    const Case cases[] = {
        {"empty stream", {}, -1, false, 256},
        {"magic and version only", headerOnly, -1, false, 256},
        {"last byte missing", cut, -1, false, 256},
        {"too few parameter values", shortValues, -1, false, 256},
        {"read error in the header", good, 100, false, 256},
        {"read error inside the parameter block", good, 150, false, 4},
        {"read error after the whole chunk", good, 220, false, 4},
        {"a stream that never ends", {}, -1, true, 1 << 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plug = module.create();
        // A non-default value makes the before snapshot differ from defaults, so a partly applied
        // state would change the resaved bytes.
        ASSERT_TRUE(plug->setParam(0, 11.0));
        const std::vector<std::uint8_t> before = save(*plug);
        ByteSource in;
        in.bytes = c.bytes;
        in.failAt = c.failAt;
        in.endless = c.endless;
        in.chunk = c.chunk;
        EXPECT_FALSE(load(*plug, in));
        EXPECT_EQ(save(*plug), before) << "nothing applied";
        // 100.0 and 0.0 are this instance's own defaults for parameters 1 and 11; the reference's
        // 42 and 77 must not have been taken over.
        EXPECT_EQ(value(*plug, 1), 100.0);
        EXPECT_EQ(value(*plug, 11), 0.0);
    }
}

TEST_F(ClapStateTest, BothFormatsTakeStatesUpToTheSameLimit) {
    // The chunk followed by filler: a state may carry more than the plug-in reads.
    auto reference = module.create();
    ASSERT_TRUE(reference->setParam(0, 123.0));
    std::vector<std::uint8_t> state = save(*reference);
    // Pads with zeros up to exactly iplug::kMaxStateBytes, which must still load. The single byte
    // added below must make it fail, leaving parameter 0 at its default of 100.
    state.resize(iplug::kMaxStateBytes, 0);
    auto plug = module.create();
    ByteSource whole;
    whole.bytes = state;
    EXPECT_TRUE(load(*plug, whole));
    EXPECT_EQ(value(*plug, 0), 123.0);

    state.push_back(0);
    auto other = module.create();
    ByteSource tooLong;
    tooLong.bytes = state;
    EXPECT_FALSE(load(*other, tooLong));
    EXPECT_EQ(value(*other, 0), 100.0);
}

TEST_F(ClapStateTest, BrokenStreamsFailTheCall) {
    auto plug = module.create();
    ByteSink failing;
    failing.chunk = 16;
    // Four writes of 16 bytes reach 64, so the fifth write returns -1, long before the 220-byte
    // chunk is complete.
    failing.failAfter = 64;
    const clap_ostream bad = failing.stream();
    EXPECT_FALSE(plug->stateExtension()->save(plug->plugin(), &bad));

    const clap_ostream stuck{nullptr,
                             [](const clap_ostream*, const void*, uint64_t) -> int64_t { return 0; }};
    EXPECT_FALSE(plug->stateExtension()->save(plug->plugin(), &stuck)) << "a stream that takes nothing";
    // Reports one byte more than it was given; the save must treat that count as an error.
    const clap_ostream greedy{nullptr, [](const clap_ostream*, const void*, uint64_t n) -> int64_t {
                                  return static_cast<int64_t>(n) + 1;
                              }};
    EXPECT_FALSE(plug->stateExtension()->save(plug->plugin(), &greedy));
    // Claims one byte more than was requested and writes nothing into the buffer; the load must
    // refuse it.
    const clap_istream liar{nullptr, [](const clap_istream*, void*, uint64_t n) -> int64_t {
                                return static_cast<int64_t>(n) + 1;
                            }};
    EXPECT_FALSE(plug->stateExtension()->load(plug->plugin(), &liar));
    EXPECT_FALSE(plug->stateExtension()->save(plug->plugin(), nullptr));
    EXPECT_FALSE(plug->stateExtension()->load(plug->plugin(), nullptr));
}

} // namespace
} // namespace tavix::test
