// The state chunk: exact bytes, every version, truncation, the link-record decision and hostile input.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/plugin_fixture.h"

using tavix::test::PluginTest;

namespace {

// Little-endian chunk builder for hand-made states.
struct Bytes {
    // The chunk's bytes, in the order they were added.
    std::vector<std::uint8_t> data;
    // Appends the value's in-memory bytes in host byte order, with no padding between fields.
    template <class T>
    Bytes& put(T v) {
        std::uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof v);
        data.insert(data.end(), b, b + sizeof b);
        return *this;
    }
    // Writes a fixed 64-byte name field padded with zeros. A name of 64 bytes or more fills the
    // field with no terminator.
    Bytes& name(const std::string& s) {
        std::uint8_t b[64] = {};
        std::memcpy(b, s.data(), std::min<std::size_t>(s.size(), 64));
        data.insert(data.end(), b, b + 64);
        return *this;
    }
    // Each parameter takes 8 bytes as a double.
    Bytes& params(const std::vector<double>& v) {
        for (double d : v)
            put(d);
        return *this;
    }
    // Returns the first cut bytes, or all of them by default. A cut of 0 skips PutBytes and leaves
    // the chunk empty.
    iplug::IByteChunk chunk(std::size_t cut = std::string::npos) const {
        iplug::IByteChunk c;
        const std::size_t n = std::min(cut, data.size());
        if (n) c.PutBytes(data.data(), static_cast<int>(n));
        return c;
    }
};

// Defaults in parameter index order. kSample differs in every sound parameter and sets Pin Center
// 1 and Link Slot 2.
const std::vector<double> kDefaults = {100, 100, 20, 50, 30, 50, 0, 0, 0, 0, 0, 0};
const std::vector<double> kSample = {150, 80, 10, 40, 70, 25, 1, 2, 0, 0, -30, 60};
// T is in the highest byte, so in host order on a little-endian machine the first four bytes read
// "XVAT".
constexpr std::int32_t kMagic = ('T' << 24) | ('A' << 16) | ('V' << 8) | 'X';

std::string nameOf(const Tavix& plug) {
    char name[kInstanceNameSize];
    plug.GetInstanceName(name);
    return name;
}

std::vector<double> paramsOf(const Tavix& plug) {
    std::vector<double> v;
    for (int i = 0; i < kNumParams; ++i)
        v.push_back(plug.GetParam(i)->Value());
    return v;
}

using StateChunk = PluginTest;

// Version 5 layout is magic 0..3, version 4..7, name 8..71, width 72, height 76, link flag 80,
// eight floats 84..115, saved version 116..123 and twelve doubles 124..219: 220 bytes.
TEST_F(StateChunk, SavedChunkIsTheGoldenTwoHundredTwentyBytes) {
    auto plug = makePlug();
    plug->SetInstanceName("Bass");
    plug->mEditorWidth = 1200;
    plug->mEditorHeight = 750;
    iplug::IByteChunk chunk;
    ASSERT_TRUE(plug->SerializeState(chunk));
    ASSERT_EQ(chunk.Size(), 220);
    Bytes golden;
    golden.put(kMagic).put(std::int32_t{5}).name("Bass").put(std::int32_t{1200}).put(std::int32_t{750});
    // The link flag and record are zero because nothing was published with Link Params on.
    golden.put(std::int32_t{0});
    for (int i = 0; i < 8; ++i)
        golden.put(0.0f);
    golden.put(std::uint64_t{0}).params(kDefaults);
    ASSERT_EQ(golden.data.size(), 220u);
    EXPECT_EQ(std::memcmp(chunk.GetData(), golden.data.data(), 220), 0);
    EXPECT_EQ(std::memcmp(chunk.GetData(), "XVAT", 4), 0);

    // A default name is not saved; an out-of-range editor size is saved as 960 x 600.
    auto fresh = makePlug();
    // A width of 50 is below the bounds. Bytes 8..71 stay zero because a default name is not
    // saved.
    fresh->mEditorWidth = 50;
    iplug::IByteChunk second;
    ASSERT_TRUE(fresh->SerializeState(second));
    for (int i = 8; i < 72; ++i)
        EXPECT_EQ(second.GetData()[i], 0) << i;
    std::int32_t w = 0;
    second.Get(&w, 72);
    EXPECT_EQ(w, 960);

    // Round trip into another instance is byte-identical on re-save.
    auto other = makePlug();
    // Loading returns the number of bytes read, and the re-saved chunk matches byte for byte.
    EXPECT_EQ(other->UnserializeState(chunk, 0), 220);
    iplug::IByteChunk again;
    ASSERT_TRUE(other->SerializeState(again));
    ASSERT_EQ(again.Size(), 220);
    EXPECT_EQ(std::memcmp(again.GetData(), chunk.GetData(), 220), 0);
}

// Version 1 adds the name, version 3 the editor size, version 4 the link flag and record, and
// version 5 the saved version. Version 2 reads like version 1, and the unknown version 9 is read
// with the version 5 layout.
TEST_F(StateChunk, EveryVersionIsReadWithItsOwnLayout) {
    struct Row {
        std::uint32_t version;
        bool name, size, link;
    };
    const Row rows[] = {{0, false, false, false}, {1, true, false, false}, {2, true, false, false},
                        {3, true, true, false},   {4, true, true, true},   {5, true, true, true},
                        {9, true, true, true}};
    for (const Row& row : rows) {
        Bytes b;
        b.put(kMagic).put(row.version);
        if (row.version >= 1) b.name("Pad");
        if (row.version >= 3) b.put(std::int32_t{1440}).put(std::int32_t{900});
        if (row.version >= 4) {
            b.put(std::int32_t{1});
            for (float v : {1.2f, 0.9f, 0.1f, 0.4f, 0.2f, 0.6f, -0.5f, 0.3f})
                b.put(v);
        }
        if (row.version >= 5) b.put(std::uint64_t{0});
        b.params(kSample);
        auto plug = makePlug();
        const std::string before = nameOf(*plug);
        EXPECT_EQ(plug->UnserializeState(b.chunk(), 0), static_cast<int>(b.data.size())) << row.version;
        EXPECT_EQ(nameOf(*plug), row.name ? "Pad" : before) << row.version;
        EXPECT_EQ(plug->mEditorWidth.load(), row.size ? 1440 : 960) << row.version;
        EXPECT_EQ(plug->GetEditorWidth(), row.size ? 1440 : 960) << row.version;
        std::vector<double> expected = kSample;
        // With the link flag set, the sound parameters come from the record times 100 instead of
        // kSample. They go through a float, so 1.2f gives Intensity about 120 and -0.5f gives
        // Crest -50, compared within 1e-4.
        if (row.link) {
            const double link[8] = {120, 90, 10, 40, 20, 60, -50, 30};
            for (int i = 0; i < 8; ++i)
                expected[kLinkMap[i]] = static_cast<double>(static_cast<float>(link[i] / 100)) * 100;
        }
        const auto got = paramsOf(*plug);
        for (int i = 0; i < kNumParams; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-4) << row.version << " param " << i;
        EXPECT_FLOAT_EQ(plug->mEngine.intensity, static_cast<float>(got[0]) * 0.01f) << row.version;
    }
}

// Every cut, whether at a field boundary or inside a field, is refused with -1 and leaves every
// part of the instance as constructed. Cuts include 72 after the name, 80 after the size, 124
// after the saved version, 131 inside the first double and 219, one byte short.
TEST_F(StateChunk, AChunkThatEndsEarlyChangesNothingAtAll) {
    // A chunk with a valid link record, then the parameters.
    const float link[8] = {2.0f, 0.5f, 0.3f, 0.7f, 0.1f, 0.9f, -0.2f, 0.6f};
    Bytes b;
    b.put(kMagic).put(std::int32_t{5}).name("Lead").put(std::int32_t{1000}).put(std::int32_t{625});
    b.put(std::int32_t{1});
    for (float v : link)
        b.put(v);
    b.put(std::uint64_t{9}).params(kSample);
    for (const std::size_t cut : {0u, 3u, 4u, 8u, 50u, 72u, 76u, 80u, 100u, 124u, 131u, 211u, 219u}) {
        SCOPED_TRACE(cut);
        auto plug = makePlug();
        tavix::LinkGroup& g = plug->mEngine.shm.registry()->groups[0];
        const std::string before = nameOf(*plug);
        plug->mPresetMgr.modified = false;
        EXPECT_EQ(plug->UnserializeState(b.chunk(cut), 0), -1);
        EXPECT_EQ(nameOf(*plug), before);
        EXPECT_FALSE(plug->HasCustomName());
        EXPECT_EQ(plug->mEditorWidth.load(), 960);
        EXPECT_EQ(plug->GetEditorWidth(), 960);
        EXPECT_EQ(paramsOf(*plug), kDefaults);
        EXPECT_EQ(plug->mEngine.intensity.load(), 1.0f);
        EXPECT_FALSE(plug->mPresetMgr.modified.load()) << "nothing announced";
        // A paramsSeq of 0 shows the group's record was never written.
        EXPECT_EQ(tavix::shmLoad(g.paramsSeq), 0u) << "the group's record is not published";
    }
    // Whole, it is applied all together: the group takes the record.
    auto plug = makePlug();
    EXPECT_EQ(plug->UnserializeState(b.chunk(), 0), 220);
    EXPECT_EQ(nameOf(*plug), "Lead");
    EXPECT_EQ(plug->mEditorWidth.load(), 1000);
    // Intensity comes from the link record, 2.0 * 100. Link Slot is not in the record and comes
    // from the parameters.
    EXPECT_NEAR(plug->GetParam(kIntensity)->Value(), 200.0, 1e-4);
    EXPECT_EQ(plug->GetParam(kLinkSlot)->Value(), kSample[kLinkSlot]);
    EXPECT_TRUE(plug->mPresetMgr.modified.load());

    // Parameters-only chunks: 96 bytes set all twelve, the name and size stay; fewer set none.
    Bytes bare;
    bare.params(kSample);
    auto programs = makePlug();
    // 95 bytes is one short of twelve doubles, so no parameter is set.
    EXPECT_EQ(programs->UnserializeState(bare.chunk(95), 0), -1);
    EXPECT_EQ(paramsOf(*programs), kDefaults);
    EXPECT_EQ(programs->UnserializeState(bare.chunk(), -3), -1) << "a negative position reads nothing";
    EXPECT_EQ(paramsOf(*programs), kDefaults);
    EXPECT_EQ(programs->UnserializeState(bare.chunk(), 0), 96);
    EXPECT_EQ(paramsOf(*programs), kSample);
    // A parameters-only chunk leaves the automatic name in place.
    EXPECT_FALSE(programs->HasCustomName());
}

// A version 3 size is taken only when both axes lie within 100..8000 inclusive; otherwise 960 x
// 600 stays. The parameters after it are read either way.
TEST_F(StateChunk, EditorSizesFrom100To8000AreTakenOthersAreNot) {
    struct Row {
        std::int32_t width, height;
        bool taken;
    };
    const Row rows[] = {{100, 100, true},   {8000, 8000, true}, {99, 600, false},  {960, 99, false},
                        {8001, 600, false}, {960, 8001, false}, {100, 8000, true}, {-100, 600, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
        Bytes b;
        b.put(kMagic).put(std::int32_t{3}).name("").put(row.width).put(row.height).params(kSample);
        auto plug = makePlug();
        ASSERT_EQ(plug->UnserializeState(b.chunk(), 0), static_cast<int>(b.data.size()));
        EXPECT_EQ(plug->mEditorWidth.load(), row.taken ? row.width : 960);
        EXPECT_EQ(plug->mEditorHeight.load(), row.taken ? row.height : 600);
        EXPECT_EQ(plug->GetEditorWidth(), row.taken ? row.width : 960);
        EXPECT_EQ(paramsOf(*plug), kSample) << "the parameters are read after the size either way";

        // Saving writes a saved size only when it lies within the bounds.
        plug->mEditorWidth = row.width;
        plug->mEditorHeight = row.height;
        iplug::IByteChunk saved;
        ASSERT_TRUE(plug->SerializeState(saved));
        std::int32_t w = 0, h = 0;
        saved.Get(&w, 72);
        saved.Get(&h, 76);
        // On save, each axis is checked on its own: it is written when within the bounds and as
        // its default otherwise.
        EXPECT_EQ(w, row.width >= 100 && row.width <= 8000 ? row.width : 960);
        EXPECT_EQ(h, row.height >= 100 && row.height <= 8000 ? row.height : 600);
    }
}

// One offer of a saved link record to a group, and whether the group ends up with it.
struct LinkCase {
    const char* what;
    std::uint64_t groupSeq;     // 0: the group never published
    std::uint64_t groupVersion; // the group's paramsVersion
    std::uint32_t chunkVersion;
    std::uint64_t savedVersion;
    bool groupTakes;
};

// The group takes the record when it never published, or when the saved version is at least the
// group's. For example, 5 against 7 is refused, while 7 against 7 and 9 against 7 are taken. A
// version 4 chunk has no saved version and counts as 0, so it is taken only by a group at version
// 0.
TEST_F(StateChunk, SavedLinkRecordIsOfferedToTheGroup) {
    const LinkCase cases[] = {
        {"group never published", 0, 0, 5, 5, true}, {"group newer", 2, 7, 5, 5, false},
        {"same version", 2, 7, 5, 7, true},          {"saved newer", 2, 7, 5, 9, true},
        {"v4 against version 0", 2, 0, 4, 0, true},  {"v4 against version 3", 2, 3, 4, 0, false},
    };
    const float saved[8] = {2.0f, 0.5f, 0.3f, 0.7f, 0.1f, 0.9f, -0.2f, 0.6f};
    for (const LinkCase& c : cases) {
        auto plug = makePlug();
        tavix::LinkGroup& g = plug->mEngine.shm.registry()->groups[2];
        // Link Slot 2 makes group 2 the instance's group before loading.
        plug->GetParam(kLinkSlot)->Set(2);
        plug->OnParamChange(kLinkSlot);
        tavix::LinkParamsRecord groupValues;
        std::fill(std::begin(groupValues.params), std::end(groupValues.params), 0.05f);
        // The group is reset to zeros. When the case calls for it, a record of 0.05 values is
        // written and the given version is set.
        g = tavix::LinkGroup{};
        if (c.groupSeq) {
            tavix::seqGuardedWrite(g, groupValues);
            g.paramsVersion = c.groupVersion;
        }
        Bytes b;
        b.put(kMagic)
            .put(c.chunkVersion)
            .name("")
            .put(std::int32_t{960})
            .put(std::int32_t{600})
            .put(std::int32_t{1});
        for (float v : saved)
            b.put(v);
        if (c.chunkVersion >= 5) b.put(c.savedVersion);
        std::vector<double> params = kDefaults;
        params[kLinkSlot] = 2; // the restored Link Slot decides which group is offered the record
        b.params(params);
        const std::uint64_t seqBefore = g.paramsSeq;
        EXPECT_EQ(plug->UnserializeState(b.chunk(), 0), static_cast<int>(b.data.size())) << c.what;
        // The own sound parameters always take the saved values.
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(plug->GetParam(kLinkMap[i])->Value(), saved[i] * 100.0, 1e-4) << c.what << " " << i;
        tavix::LinkParamsRecord now;
        // A whole record can be read when the group took the saved one or already had its own.
        ASSERT_EQ(tavix::seqGuardedRead(g, now), c.groupTakes || c.groupSeq != 0) << c.what;
        if (c.groupTakes) {
            EXPECT_EQ(std::memcmp(now.params, saved, sizeof saved), 0) << c.what;
            EXPECT_EQ(g.paramsVersion, c.chunkVersion >= 5 ? c.savedVersion : 0u) << c.what;
            // A taken record is one write, which advances paramsSeq by 2; an even sequence
            // afterwards shows no write was left half done.
            EXPECT_EQ(g.paramsSeq, seqBefore + 2) << c.what;
        } else {
            EXPECT_EQ(now.params[0], 0.05f) << c.what;
            EXPECT_EQ(g.paramsVersion, c.groupVersion) << c.what;
        }
        EXPECT_EQ(g.paramsSeq % 2, 0u);
    }
}

// The chunk is read at offset 80 for the link flag, 84 for the first record value and 116 for the
// saved version.
TEST_F(StateChunk, SavingWritesTheGroupRecordOnlyWhenLinkedAndPublished) {
    auto plug = makePlug();
    auto read = [&] {
        iplug::IByteChunk c;
        EXPECT_TRUE(plug->SerializeState(c));
        std::int32_t flag = -1;
        float first = -1;
        std::uint64_t version = 99;
        c.Get(&flag, 80);
        c.Get(&first, 84);
        c.Get(&version, 116);
        return std::tuple{flag, first, version};
    };
    EXPECT_EQ(read(), std::tuple(0, 0.0f, std::uint64_t{0})) << "Link Params off";
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    EXPECT_EQ(read(), std::tuple(0, 0.0f, std::uint64_t{0})) << "group never published";
    plug->mEngine.publishLinkParamsIfEnabled();
    // After one publication the flag is 1, the first value is Intensity 100 / 100, and the version
    // is 1.
    EXPECT_EQ(read(), std::tuple(1, 1.0f, std::uint64_t{1}));
    // A group record with a value that is not finite is not carried into projects.
    tavix::LinkGroup& g = plug->mEngine.shm.registry()->groups[0];
    tavix::LinkParamsRecord bad;
    bad.params[3] = std::numeric_limits<float>::quiet_NaN();
    // A NaN written straight into the group's record makes saving write the flag as 0.
    tavix::seqGuardedWrite(g, bad);
    EXPECT_EQ(std::get<0>(read()), 0);
}

// A non-finite value anywhere in the link record (even with the flag at 0) or in the parameters
// refuses the whole chunk. Huge finite values are clamped, and a huge editor size falls back to
// the default.
TEST_F(StateChunk, HostileChunksCannotPutNonFiniteOrOutOfRangeValuesAnywhere) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* what;
        std::int32_t linkFlag;
        float link[8];
        int paramIndex; // the parameter that takes paramValue
        double paramValue;
        std::int32_t width;
        bool refused; // a value that is not finite: nothing of the chunk is applied
    };
    const Row rows[] = {
        {"NaN link value", 1, {1, 1, nan, 1, 1, 1, 1, 1}, 0, 150, 960, true},
        {"infinite link value", 1, {inf, 1, 1, 1, 1, 1, 1, 1}, 0, 150, 960, true},
        {"NaN link value without the link flag", 0, {1, 1, 1, 1, 1, 1, 1, nan}, 0, 150, 960, true},
        {"NaN first parameter", 1, {1, 1, 1, 1, 1, 1, 1, 1}, 0, dnan, 960, true},
        {"infinite last parameter", 1, {1, 1, 1, 1, 1, 1, 1, 1}, kNumParams - 1, -dinf, 960, true},
        {"NaN Link Slot", 0, {}, kLinkSlot, dnan, 960, true},
        {"huge link values", 1, {1e30f, -1e30f, 1e30f, 1, 1, 1, -1e30f, 1e30f}, 0, 150, 960, false},
        {"huge parameter", 1, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 1e300, 960, false},
        {"huge editor size", 1, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 150, 2000000000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto plug = makePlug();
        tavix::LinkGroup& g = plug->mEngine.shm.registry()->groups[0];
        const std::string before = nameOf(*plug);
        plug->mPresetMgr.modified = false;
        Bytes b;
        // 64 'A' bytes fill the name field with no terminator.
        b.put(kMagic).put(std::int32_t{5}).name(std::string(64, 'A')).put(row.width).put(std::int32_t{600});
        b.put(row.linkFlag);
        for (float v : row.link)
            b.put(v);
        // Saved version 4 against a group that never published, so the record is taken whenever
        // the chunk is accepted.
        b.put(std::uint64_t{4});
        // Values other than the defaults (in the link group 0), so that a half-applied load shows.
        std::vector<double> params = kSample;
        // Link Slot 0 sends the record to group 0, the group this test inspects.
        params[kLinkSlot] = 0.0;
        params[static_cast<std::size_t>(row.paramIndex)] = row.paramValue;
        b.params(params);
        const int answer = plug->UnserializeState(b.chunk(), 0);
        tavix::LinkParamsRecord rec;
        if (row.refused) {
            // Refused whole: no name, no parameter, no group record, nothing announced.
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(nameOf(*plug), before);
            EXPECT_FALSE(plug->HasCustomName());
            EXPECT_EQ(paramsOf(*plug), kDefaults);
            EXPECT_EQ(plug->mEngine.intensity.load(), 1.0f);
            EXPECT_FALSE(plug->mPresetMgr.modified.load());
            EXPECT_FALSE(tavix::seqGuardedRead(g, rec));
            continue;
        }
        EXPECT_EQ(answer, 220);
        EXPECT_EQ(nameOf(*plug), std::string(63, 'A')) << "byte 63 forced to NUL";
        EXPECT_EQ(plug->mEditorWidth.load(), 960);
        for (int i = 0; i < kNumParams; ++i) {
            const iplug::IParam* p = plug->GetParam(i);
            EXPECT_TRUE(std::isfinite(p->Value())) << i;
            EXPECT_GE(p->Value(), p->GetMin()) << i;
            EXPECT_LE(p->Value(), p->GetMax()) << i;
        }
        EXPECT_TRUE(std::isfinite(plug->mEngine.intensity.load()));
        ASSERT_TRUE(tavix::seqGuardedRead(g, rec));
        // Taken record values are clamped to each parameter's range divided by 100. A value of
        // 1e30 for Intensity, for example, ends at most at 300 * 0.01 = 3.
        for (int i = 0; i < 8; ++i) {
            const iplug::IParam* p = plug->GetParam(kLinkMap[i]);
            EXPECT_GE(rec.params[i], static_cast<float>(p->GetMin() * 0.01)) << i;
            EXPECT_LE(rec.params[i], static_cast<float>(p->GetMax() * 0.01)) << i;
        }
    }
}

} // namespace
