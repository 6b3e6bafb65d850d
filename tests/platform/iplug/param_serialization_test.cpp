/*
 * Tests how TestPlug's twelve parameter values are written to a byte chunk and read back. It also
 * covers building host programs from named values and restoring them, and the editor-size
 * bookkeeping. Each test builds a fresh TestPlug, whose constructor sets the defaults and makes
 * four programs. Values are then compared through ValuesOf, and announced changes through
 * ChangesFrom(kPresetRecall). Where a count matters, the test clears plug.changes first so only
 * the call under test is logged. ChunkOf builds input without SerializeParams, so the reader is
 * checked against data its own writer did not produce.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "test_plug.h"

namespace iplug::test {
namespace {

// Holds 0 to kNumTestParams - 1 (0..11), the expected announcement list when every parameter is
// reported once in index order.
std::vector<int> AllIndices() {
    std::vector<int> v(kNumTestParams);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Appends each value with Put, eight bytes per double, so twelve values make the same 96-byte
// layout the reader consumes.
IByteChunk ChunkOf(const std::vector<double>& values) {
    IByteChunk chunk;
    for (double v : values)
        chunk.Put(&v);
    return chunk;
}

// Current value of every parameter in index order, so a whole state can be compared with one
// EXPECT_EQ.
std::vector<double> ValuesOf(const TestPlug& plug) {
    std::vector<double> values;
    for (int i = 0; i < plug.NParams(); ++i)
        values.push_back(plug.GetParam(i)->Value());
    return values;
}

// The constructor's initial values in index order: Intensity 100, Separation 100, Alignment 20,
// Cohesion 50, Pan Spread 30, Reactivity 50, then the four switches and the two crest values at 0.
const std::vector<double> kDefaults = {100, 100, 20, 50, 30, 50, 0, 0, 0, 0, 0, 0};

TEST(SerializeParamsTest, WritesEveryValueAsALittleEndianDoubleInIndexOrder) {
    TestPlug plug{InstanceInfo{}};
    // Every value lies inside its parameter's range and is whole where the parameter is a bool or
    // int, so nothing is constrained and each round-trips exactly.
    const std::vector<double> values = {250.5, 0, 99.9, 1, 2, 3, 1, 4, 1, 1, -37.5, 12};
    for (int i = 0; i < kNumTestParams; ++i)
        plug.GetParam(i)->Set(values[static_cast<std::size_t>(i)]);
    IByteChunk chunk;
    // A four-byte header written first shows that SerializeParams appends after existing data: the
    // size must be 4 + 12 * 8 and value i starts at byte 4 + 8 * i.
    const std::int32_t header = 7;
    chunk.Put(&header);
    ASSERT_TRUE(plug.SerializeParams(chunk));
    ASSERT_EQ(chunk.Size(), 4 + 96);
    for (int i = 0; i < kNumTestParams; ++i) {
        // Built byte by byte, independently of the chunk's own reader.
        std::uint64_t bits = 0;
        // Shifting in byte 7 first puts byte 0 in the lowest bits, which reads the eight bytes as
        // little-endian on any host.
        for (int b = 7; b >= 0; --b)
            bits = (bits << 8) | chunk.GetData()[4 + 8 * i + b];
        double v;
        // memcpy turns the assembled bits into a double without breaking aliasing rules.
        std::memcpy(&v, &bits, 8);
        EXPECT_EQ(v, values[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(UnserializeParamsTest, RoundTripRestoresEveryValueAndAnnouncesEachOnce) {
    TestPlug source{InstanceInfo{}};
    const std::vector<double> values = {250.5, 0, 99.9, 1, 2, 3, 1, 4, 1, 1, -37.5, 12};
    for (int i = 0; i < kNumTestParams; ++i)
        source.GetParam(i)->Set(values[static_cast<std::size_t>(i)]);
    IByteChunk chunk;
    ASSERT_TRUE(source.SerializeParams(chunk));

    TestPlug target{InstanceInfo{}};
    // Drops whatever was logged while the plug-in was built, so the count of twelve below covers
    // only the reader.
    target.changes.clear();
    // The return value is the position after the last value read: 0 + 96.
    EXPECT_EQ(target.UnserializeParams(chunk, 0), 96);
    EXPECT_EQ(ValuesOf(target), values);
    EXPECT_EQ(target.ChangesFrom(kPresetRecall), AllIndices());
    EXPECT_EQ(target.changes.size(), static_cast<std::size_t>(kNumTestParams));
    for (const auto& change : target.changes)
        EXPECT_EQ(change.offset, -1);
}

// Worked through the reader: 500 is clamped to Intensity's maximum 300. NaN and infinity are
// skipped, so Separation keeps the 42 set here and Reactivity its default 50. Bool 0.5 becomes 1,
// int 2.6 becomes 3, Bypass 0.2 becomes 0, and Crest -101 is clamped to -100.
TEST(UnserializeParamsTest, ReaderConstrainsWhatItReadsAndSkipsNonFiniteValues) {
    TestPlug plug{InstanceInfo{}};
    plug.GetParam(kSeparation)->Set(42.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const IByteChunk chunk = ChunkOf({500, nan, 20, 50, 30, inf, 0.5, 2.6, 0.2, 1, -101, 0});
    EXPECT_EQ(plug.UnserializeParams(chunk, 0), 96);
    const std::vector<double> expected = {300, 42, 20, 50, 30, 50, 1, 3, 0, 1, -100, 0};
    EXPECT_EQ(ValuesOf(plug), expected);
    EXPECT_EQ(plug.ChangesFrom(kPresetRecall), AllIndices()) << "skipped values are still announced";
}

// A chunk too short for all twelve values makes the reader answer -1. Every whole value before the
// shortage is still applied. With 43 bytes, five doubles fit and the three stray bytes are
// ignored. Every parameter is announced either way.
TEST(UnserializeParamsTest, ShortChunkAppliesWhatIsThereAndAnswersMinusOne) {
    struct Row {
        const char* what;
        int bytes; // of the twelve values
        int startPos;
        int valuesApplied;
    };
    const Row rows[] = {
        {"five values and three bytes", 5 * 8 + 3, 0, 5},
        {"eleven values", 11 * 8, 0, 11},
        {"nothing", 0, 0, 0},
        {"negative position", 96, -1, 0},
        {"position past the end", 96, 97, 0},
    };
    const std::vector<double> incoming = {1, 2, 3, 4, 5, 6, 1, 4, 1, 1, 7, 8};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestPlug plug{InstanceInfo{}};
        plug.changes.clear();
        IByteChunk chunk = ChunkOf(incoming);
        // Truncates the 96-byte chunk to the row's length; the negative and past-the-end rows keep
        // all 96 bytes and fail on the position alone.
        chunk.Resize(r.bytes);
        EXPECT_EQ(plug.UnserializeParams(chunk, r.startPos), -1);
        // Defaults with the first valuesApplied entries replaced by the incoming ones.
        std::vector<double> expected = kDefaults;
        for (int i = 0; i < r.valuesApplied; ++i)
            expected[static_cast<std::size_t>(i)] = incoming[static_cast<std::size_t>(i)];
        EXPECT_EQ(ValuesOf(plug), expected);
        EXPECT_EQ(plug.ChangesFrom(kPresetRecall), AllIndices());
    }
}

TEST(UnserializeParamsTest, ReadsFromTheGivenPosition) {
    TestPlug plug{InstanceInfo{}};
    IByteChunk chunk;
    chunk.PutBytes("head", 4);
    for (double v : std::vector<double>{1, 2, 3, 4, 5, 6, 1, 4, 1, 1, 7, 8})
        chunk.Put(&v);
    chunk.PutBytes("tail", 4);
    // Reading starts after "head" and stops after twelve values, returning 4 + 96 = 100, so the
    // "tail" bytes are left for the caller.
    EXPECT_EQ(plug.UnserializeParams(chunk, 4), 100);
    EXPECT_EQ(ValuesOf(plug), (std::vector<double>{1, 2, 3, 4, 5, 6, 1, 4, 1, 1, 7, 8}));
}

TEST(HostProgramsTest, ProgramsStoreEveryValueWithUnnamedOnesAtTheirValuesWhenMade) {
    TestPlug plug{InstanceInfo{}};
    ASSERT_EQ(plug.NPresets(), 4);
    const char* names[] = {"Subtle", "Wild", "Spectral Only", "Spatial Only"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(plug.GetPresetName(i), names[i]);
    // Indices outside 0..3 give no name rather than an error.
    EXPECT_EQ(plug.GetPresetName(4), nullptr);
    EXPECT_EQ(plug.GetPresetName(-1), nullptr);

    // The stored form is the parameter serialisation: twelve doubles.
    const IByteChunk* wild = plug.GetPresetChunk(1);
    ASSERT_NE(wild, nullptr);
    ASSERT_EQ(wild->Size(), 96);
    // Wild names six values. The other six are stored as 0 because those parameters held 0 when
    // the constructor made the program.
    const std::vector<double> wildValues = {220, 100, 45, 65, 55, 70, 0, 0, 0, 0, 0, 0};
    int pos = 0;
    for (double expected : wildValues) {
        double v = -1;
        // Get returns the position after the value it read, which becomes the start of the next
        // read.
        pos = wild->Get(&v, pos);
        EXPECT_EQ(v, expected);
    }
}

TEST(HostProgramsTest, RestoringAProgramGoesThroughTheStateReader) {
    TestPlug plug{InstanceInfo{}};
    // Values the program does not name are reset to what they were when it was made.
    plug.GetParam(kPinCenter)->Set(1);
    plug.GetParam(kLinkSlot)->Set(3);
    plug.GetParam(kCrest)->Set(-40);
    plug.GetParam(kIntensity)->Set(5);
    plug.changes.clear();

    // With chunks enabled, restoring goes through UnserializeState exactly once. The four
    // parameters changed above come back as the program stored them: Intensity 100, the others 0.
    ASSERT_TRUE(plug.RestorePreset(3));
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 3);
    EXPECT_EQ(plug.stateReads, 1);
    EXPECT_EQ(ValuesOf(plug), (std::vector<double>{100, 0, 0, 0, 60, 50, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(plug.ChangesFrom(kPresetRecall), AllIndices());

    // Out-of-range indices are refused without touching the current program index or reading
    // state.
    EXPECT_FALSE(plug.RestorePreset(4));
    EXPECT_FALSE(plug.RestorePreset(-1));
    EXPECT_EQ(plug.GetCurrentPresetIdx(), 3);
    EXPECT_EQ(plug.stateReads, 1);

    // Without chunks the parameter reader takes the program directly.
    Config config = MakeTestConfig();
    // With chunks off, the program is still applied (Wild's Intensity 220), but UnserializeState
    // is never called.
    config.plugDoesChunks = false;
    TestPlug plain{InstanceInfo{}, config};
    ASSERT_TRUE(plain.RestorePreset(1));
    EXPECT_EQ(plain.stateReads, 0);
    EXPECT_EQ(plain.GetParam(kIntensity)->Value(), 220);
}

TEST(HostProgramsTest, MalformedProgramsAreRefused) {
    TestPlug plug{InstanceInfo{}};
    Config config = MakeTestConfig();
    config.nPresets = 5;
    // roomy has five program slots with four taken, so its refusals below are caused by the
    // arguments, not by a full table.
    TestPlug roomy{InstanceInfo{}, config};
    // The four of the constructor fill a plug-in configured for four.
    EXPECT_THROW(plug.MakePresetFromNamedParams("Fifth", 1, kIntensity, 10.), std::invalid_argument);
    // A count of two with only one index/value pair is refused, as are index 12 (one past the last
    // parameter), -1 and the non-integer index 1.5.
    EXPECT_THROW(roomy.MakePresetFromNamedParams("Count", 2, kIntensity, 10.), std::invalid_argument);
    EXPECT_THROW(roomy.MakePresetFromNamedParams("Index", 1, 12, 10.), std::invalid_argument);
    EXPECT_THROW(roomy.MakePresetFromNamedParams("Index", 1, -1, 10.), std::invalid_argument);
    EXPECT_THROW(roomy.MakePresetFromNamedParams("Index", 1, 1.5, 10.), std::invalid_argument);
    // The refused calls added no program.
    EXPECT_EQ(roomy.NPresets(), 4);
    roomy.MakePresetFromNamedParams("Ints", 2, kLinkSlot, 2, kIntensity, 7); // integers convert safely
    ASSERT_EQ(roomy.NPresets(), 5);
    ASSERT_TRUE(roomy.RestorePreset(4));
    EXPECT_EQ(roomy.GetParam(kLinkSlot)->Value(), 2);
    EXPECT_EQ(roomy.GetParam(kIntensity)->Value(), 7);
}

// The defaults come from MakeTestConfig's 960 x 600. A zero or negative width or height leaves the
// stored size as it was, both for SetEditorSize and for OnParentWindowResize.
TEST(EditorSizeTest, BookkeepingAndDefaults) {
    TestPlug plug{InstanceInfo{}};
    EXPECT_EQ(plug.GetEditorWidth(), 960);
    EXPECT_EQ(plug.GetEditorHeight(), 600);
    plug.SetEditorSize(1200, 750);
    plug.SetEditorSize(0, 500);
    plug.SetEditorSize(500, -1);
    int w = 0, h = 0;
    plug.GetEditorSize(w, h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 750);
    plug.OnParentWindowResize(800, 500);
    plug.OnParentWindowResize(0, 0);
    EXPECT_EQ(plug.GetEditorWidth(), 800);
    EXPECT_EQ(plug.GetEditorHeight(), 500);

    struct Row {
        int w, h, rw, rh;
        bool unchanged;
    };
    // ConstrainEditorResize clamps to MakeTestConfig's bounds, 320 x 200 to 2880 x 1800, and
    // returns true only when nothing had to change. For example, 100 x 100 becomes 320 x 200 and
    // 5000 x 600 becomes 2880 x 600.
    const Row rows[] = {
        {960, 600, 960, 600, true}, {100, 100, 320, 200, false}, {5000, 600, 2880, 600, false}};
    for (const Row& r : rows) {
        int cw = r.w, ch = r.h;
        EXPECT_EQ(plug.ConstrainEditorResize(cw, ch), r.unchanged);
        EXPECT_EQ(cw, r.rw);
        EXPECT_EQ(ch, r.rh);
    }
}

} // namespace
} // namespace iplug::test
