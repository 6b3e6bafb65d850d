// The editor's registry poll and Link Params toggle on a private registry with a test clock: which
// slots are peers, the stale sweep, the group's settings brought into the instance (thresholds, a
// drag, records from outside: out of range and not finite), edits that must not be lost to the group,
// toggle adoption between editors in one process and in two, and the trails and the median.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "flock/flock_registry.h"
#include "peer_slots.h"
#include "plugin/plugin_fixture.h"
#include "support/alloc_guard.h"
#include "support/test_registry.h"

using editor_test::FakePlugin;
using editor_test::kDefaultRecord;
using editor_test::PeerSpec;
using editor_test::publishGroup;
using editor_test::writePeer;
using tavix::test::TestRegistry;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

tavix::LinkParamsRecord readGroup(const tavix::FlockRegistry& reg, int group) {
    tavix::LinkParamsRecord record;
    EXPECT_TRUE(tavix::seqGuardedRead(reg.groups[group], record));
    return record;
}

class RegistrySync : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<FakePlugin>();
        ASSERT_TRUE(plugin->shm.isOpen());
        ASSERT_EQ(plugin->shm.slot(), 0);
        ui = std::make_unique<TavixUI>();
        ui->plugin = plugin.get();
    }
    tavix::FlockRegistry& reg() { return *plugin->shm.registry(); }
    void poll(int times = 1) {
        for (int i = 0; i < times; ++i)
            ui->pollAndSyncSHM();
    }
    // Sends of one parameter recorded by the fake.
    int sendsOf(int index) const {
        int n = 0;
        for (int i = 0; i < plugin->sendCount; ++i)
            n += plugin->sends[static_cast<std::size_t>(i)].index == index;
        return n;
    }

    TestRegistry registry;
    std::unique_ptr<FakePlugin> plugin;
    std::unique_ptr<TavixUI> ui;
};

// ---------------------------------------------------------------------------------------------------
// Peers and the sweep

TEST_F(RegistrySync, WhichSlotsArePeers) {
    constexpr std::uint64_t kAsWritten = ~std::uint64_t{0};
    struct Row {
        const char* what;
        PeerSpec spec;
        std::uint64_t seq; // the slot's counter after writing, unless kAsWritten
        int peers;
    };
    const std::uint64_t ownToken = plugin->shm.token();
    const Row rows[] = {
        {"a live peer of the group", {}, kAsWritten, 1},
        {"inactive", {.active = 0}, kAsWritten, 0},
        {"token 0", {.token = 0}, kAsWritten, 0},
        {"the own token in another slot", {.token = ownToken}, kAsWritten, 0},
        {"another group", {.group = 1}, kAsWritten, 0},
        {"last seen 10 s ago", {.age = 10}, kAsWritten, 1},
        {"last seen 11 s ago", {.age = 11}, kAsWritten, 0},
        {"never published (counter 0)", {}, 0, 0},
        {"being written for all 8 attempts (odd counter)", {}, 7, 0},
    };
    for (const Row& row : rows) {
        std::memset(static_cast<void*>(&reg().slots[1]), 0, sizeof(tavix::PeerSlot));
        writePeer(reg(), 1, row.spec);
        if (row.seq != kAsWritten) reg().slots[1].seq = row.seq;
        poll();
        EXPECT_EQ(ui->sync.peerCount, row.peers) << row.what;
    }

    // The copy: values, identity and name; the own slot is never a peer.
    writePeer(reg(), 1,
              {.token = 0xABCDEF, .centroidHz = 2500.0f, .rmsDb = -12.0f, .name = "Bass", .linkParams = 1});
    writePeer(reg(), 2, {.token = 0x77, .group = 3});
    poll();
    ASSERT_EQ(ui->sync.peerCount, 1);
    const PeerSnapshot& peer = ui->sync.peers[0];
    EXPECT_EQ(peer.ownerToken, 0xABCDEFu);
    EXPECT_STREQ(peer.name, "Bass");
    EXPECT_EQ(peer.linkParams, 1);
    EXPECT_FLOAT_EQ(peer.centroidHz, 2500.0f);
    EXPECT_FLOAT_EQ(peer.rmsDb, -12.0f);
    EXPECT_FLOAT_EQ(peer.tiltDb, 1.5f);

    // An unusable registry: no peers, the old entries left as they were.
    plugin->shm.opened = false;
    poll();
    EXPECT_EQ(ui->sync.peerCount, 0);
    EXPECT_EQ(ui->sync.peers[0].ownerToken, 0xABCDEFu);
}

TEST_F(RegistrySync, TheHeartbeatKeepsTheOwnSlotAliveAndTheSweepRunsEverySixtiethPoll) {
    writePeer(reg(), 1, {.age = 11});
    TestRegistry::advance(30); // the own slot would be stale without the editor's heartbeat
    poll(59);
    EXPECT_EQ(reg().slots[1].active, 1u) << "no sweep before the 60th poll";
    EXPECT_EQ(reg().slots[0].lastSeen, TestRegistry::now());
    EXPECT_EQ(plugin->upkeepRequests, 0);
    poll();
    EXPECT_EQ(reg().slots[1].active, 0u) << "swept at the 60th";
    EXPECT_EQ(reg().slots[1].ownerToken, 0u);
    EXPECT_EQ(reg().slots[0].active, 1u) << "the own slot is fresh";
    EXPECT_EQ(plugin->upkeepRequests, 1) << "and the host's main thread is asked for the registry's upkeep";

    // A sweep that finds the registry's mutex held is skipped until the next one.
    writePeer(reg(), 1, {.age = 11});
    std::atomic_ref<std::uint32_t>(reg().mutex).store(1);
    poll(60);
    EXPECT_EQ(reg().slots[1].active, 1u);
    std::atomic_ref<std::uint32_t>(reg().mutex).store(0);
    poll(59);
    EXPECT_EQ(reg().slots[1].active, 1u);
    poll();
    EXPECT_EQ(reg().slots[1].active, 0u);
}

// ---------------------------------------------------------------------------------------------------
// The group's settings

TEST_F(RegistrySync, GroupValuesFurtherThanTheThresholdAreAdoptedExceptDuringADrag) {
    plugin->set(kLinkParams, 1.0);
    publishGroup(reg(), 0, {0.5f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, 0.0f, 0.0f}); // Intensity 50
    struct Row {
        double own;
        bool sends;
    };
    const Row rows[] = {{50.05, false}, {50.051, true}, {49.95, false}, {49.949, true}, {50.0, false}};
    for (const Row& row : rows) {
        plugin->set(kIntensity, row.own);
        plugin->clearRecord();
        poll();
        EXPECT_EQ(plugin->sendCount, row.sends ? 1 : 0) << row.own;
        if (row.sends) {
            EXPECT_DOUBLE_EQ(plugin->GetParamValue(kIntensity), 50.0);
        }
        EXPECT_EQ(plugin->publishAttempts, 0) << "adopting is not an edit";
    }

    plugin->set(kIntensity, 80.0);
    ui->dragging = true;
    plugin->clearRecord();
    poll(3);
    EXPECT_EQ(plugin->sendCount, 0) << "a drag is not fought";
    ui->dragging = false;
    poll();
    EXPECT_EQ(sendsOf(kIntensity), 1);
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kIntensity), 50.0);

    // Link Params off: nothing is taken.
    plugin->set(kLinkParams, 0.0);
    plugin->set(kIntensity, 80.0);
    plugin->clearRecord();
    poll();
    EXPECT_EQ(plugin->sendCount, 0);
}

TEST_F(RegistrySync, ARecordFromOutsideIsHeldToTheRangesAndNonFiniteValuesAreSkipped) {
    plugin->set(kLinkParams, 1.0);
    // Intensity 500 % (range 0..300), Separation NaN, Alignment infinite, Crest -300 % (-100..100).
    publishGroup(reg(), 0, {5.0f, kNaN, kInf, 0.5f, 0.3f, 0.5f, -3.0f, 0.0f});
    plugin->clearRecord();
    poll();
    EXPECT_EQ(plugin->sendCount, 2);
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kIntensity), 300.0);
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kCrest), -100.0);
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kSeparation), 100.0);
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kAlignment), 20.0);
    poll(10);
    EXPECT_EQ(plugin->sendCount, 2) << "one send, not one per frame";
}

TEST_F(RegistrySync, AnEditWhosePublicationLostTheLockIsPublishedBeforeAnySync) {
    plugin->set(kLinkParams, 1.0);
    publishGroup(reg(), 0, kDefaultRecord);
    poll();
    ASSERT_EQ(plugin->sendCount, 0);

    std::atomic_ref<std::uint32_t>(reg().mutex).store(1); // another instance holds the registry
    ui->sendUserEdit(kIntensity, 2.0 / 3.0);              // 200 %
    EXPECT_TRUE(ui->sync.publishPending);
    plugin->clearRecord();
    poll(3);
    EXPECT_EQ(plugin->sendCount, 0) << "the group's older value does not pull the edit back";
    EXPECT_DOUBLE_EQ(plugin->GetParamValue(kIntensity), 200.0);
    EXPECT_EQ(plugin->publishAttempts, 3) << "retried at every poll";
    EXPECT_FLOAT_EQ(readGroup(reg(), 0).params[0], 1.0f);

    std::atomic_ref<std::uint32_t>(reg().mutex).store(0);
    poll();
    EXPECT_FALSE(ui->sync.publishPending);
    EXPECT_FLOAT_EQ(readGroup(reg(), 0).params[0], 2.0f) << "the edit reached the group";
    EXPECT_EQ(plugin->sendCount, 0);

    // A pending edit belongs to its group: switching groups drops it.
    std::atomic_ref<std::uint32_t>(reg().mutex).store(1);
    ui->sendUserEdit(kIntensity, 0.5);
    ASSERT_TRUE(ui->sync.publishPending);
    plugin->set(kLinkSlot, 2.0);
    std::atomic_ref<std::uint32_t>(reg().mutex).store(0);
    plugin->clearRecord();
    poll();
    EXPECT_FALSE(ui->sync.publishPending);
    EXPECT_EQ(plugin->publishAttempts, 0);
}

using RegistrySyncPlugin = tavix::test::PluginTest;

// The real plug-in behind the editor: a group record that changed two values is adopted without
// writing anything back, so the group keeps both (a send that published would write the second value's
// old state back before adopting it).
TEST_F(RegistrySyncPlugin, AdoptingTheGroupsValuesWritesNothingBack) {
    auto plug = makePlug();
    TavixUI ui;
    ui.plugin = plug.get();
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    tavix::FlockRegistry& reg = *plug->mEngine.shm.registry();
    publishGroup(reg, 0, {2.0f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, 0.5f, 0.0f}); // Intensity 200, Crest 50
    const std::uint64_t version = reg.groups[0].paramsVersion;
    ui.pollAndSyncSHM();
    EXPECT_DOUBLE_EQ(plug->GetParam(kIntensity)->Value(), 200.0);
    EXPECT_DOUBLE_EQ(plug->GetParam(kCrest)->Value(), 50.0);
    EXPECT_EQ(reg.groups[0].paramsVersion, version) << "nothing published";
    const tavix::LinkParamsRecord after = readGroup(reg, 0);
    EXPECT_FLOAT_EQ(after.params[0], 2.0f);
    EXPECT_FLOAT_EQ(after.params[6], 0.5f);

    // A user's edit is published once.
    ui.sendUserEdit(kCohesion, 0.75);
    EXPECT_EQ(reg.groups[0].paramsVersion, version + 1);
    EXPECT_FLOAT_EQ(readGroup(reg, 0).params[3], 0.75f);
}

// ---------------------------------------------------------------------------------------------------
// Link Params toggle

TEST_F(RegistrySync, TwoEditorsInOneProcessAdoptEachOthersToggle) {
    FakePlugin other;
    TavixUI otherUi;
    otherUi.plugin = &other;
    ASSERT_TRUE(other.shm.isOpen());
    poll();
    otherUi.pollAndSyncSHM();
    EXPECT_EQ(ui->sync.peerCount, 1);

    ui->toggleLinkParams();
    EXPECT_EQ(plugin->GetParamValue(kLinkParams), 1.0);
    EXPECT_EQ(reg().groups[0].linkToggleState, 1);
    EXPECT_EQ(reg().groups[0].linkToggleRevision, 1u);
    otherUi.pollAndSyncSHM();
    EXPECT_EQ(other.GetParamValue(kLinkParams), 1.0) << "adopted";
    plugin->clearRecord();
    poll();
    EXPECT_EQ(sendsOf(kLinkParams), 0) << "the own toggle is not adopted back";

    otherUi.toggleLinkParams();
    poll();
    EXPECT_EQ(plugin->GetParamValue(kLinkParams), 0.0);

    // Switching to a group that never toggled changes nothing; back to one that did adopts its state.
    plugin->set(kLinkParams, 1.0);
    plugin->set(kLinkSlot, 3.0);
    poll();
    EXPECT_EQ(plugin->GetParamValue(kLinkParams), 1.0);
    plugin->set(kLinkSlot, 0.0);
    poll();
    EXPECT_EQ(plugin->GetParamValue(kLinkParams), 0.0);
}

TEST_F(RegistrySync, AnEditorInAnotherProcessAdoptsTheToggle) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other process: its own instance and editor, polling at the editor's pace.
        FakePlugin otherPlugin;
        TavixUI otherUi;
        otherUi.plugin = &otherPlugin;
        otherUi.pollAndSyncSHM();
        const char byte = otherPlugin.shm.isOpen() ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        for (int i = 0; i < 500; ++i) {
            otherUi.pollAndSyncSHM();
            if (otherPlugin.GetParamValue(kLinkParams) >= 0.5) ::_exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::_exit(1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the child opened the registry";
    poll();
    EXPECT_EQ(ui->sync.peerCount, 1) << "the other process's instance is a peer";
    ui->toggleLinkParams();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process adopted Link Params on";
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// ---------------------------------------------------------------------------------------------------
// History, trails and median

TEST_F(RegistrySync, HistoriesMoveOnEverySecondPollAndTheMedianFollowsTheLoudest) {
    plugin->display.centroidHz = 500.0f;
    plugin->display.rmsDb = -30.0f;
    writePeer(reg(), 1, {.token = 11, .centroidHz = 2000.0f, .rmsDb = -10.0f});
    poll();
    EXPECT_EQ(ui->sync.ownHistoryCount, 0);
    EXPECT_EQ(ui->sync.trailCount, 0);
    EXPECT_FLOAT_EQ(ui->sync.flockMedianCentroidHz, 1000.0f);
    poll();
    EXPECT_EQ(ui->sync.ownHistoryCount, 1);
    EXPECT_FLOAT_EQ(ui->sync.ownCentroidHistory[0], 500.0f);
    ASSERT_EQ(ui->sync.trailCount, 1);
    EXPECT_EQ(ui->sync.trails[0].ownerToken, 11u);
    EXPECT_NEAR(ui->sync.flockMedianCentroidHz, 2000.0f, 0.01f);
    poll(200);
    EXPECT_EQ(ui->sync.ownHistoryCount, kTrailLength);
    EXPECT_EQ(ui->sync.trails[0].count, kTrailLength);
}

TEST(PeerTrails, SurvivorsNewcomersDropsAndStaleEntries) {
    auto peer = [](std::uint64_t token, float centroid = 1000.0f, float rms = -20.0f) {
        PeerSnapshot p;
        p.ownerToken = token;
        p.centroidHz = centroid;
        p.rmsDb = rms;
        return p;
    };
    auto trail = [](std::uint64_t token, int count) {
        PeerTrail t;
        t.ownerToken = token;
        t.count = count;
        t.writeIndex = count % kTrailLength;
        t.r = 0.5f; // not a palette colour: a survivor keeps what it had
        return t;
    };
    struct Row {
        const char* what;
        std::vector<PeerTrail> trails;
        std::vector<PeerSnapshot> peers;
        int peerCount;
        std::vector<std::uint64_t> tokens; // the new list
        std::vector<int> counts;
    };
    const Row rows[] = {
        {"survivors keep their order, newcomers follow",
         {trail(21, 3), trail(22, 64)},
         {peer(23), peer(22), peer(21)},
         3,
         {21, 22, 23},
         {4, 64, 1}},
        {"a missing peer's trail is dropped", {trail(21, 5), trail(22, 5)}, {peer(22)}, 1, {22}, {6}},
        {"entries past peerCount are stale",
         {trail(21, 5), trail(22, 5)},
         {peer(21), peer(22)},
         1,
         {21},
         {6}},
        {"a token of 0 gets no trail", {}, {peer(0), peer(5)}, 2, {5}, {1}},
        {"an implausible point is absent: no new point, no new trail",
         {trail(31, 4)},
         {peer(31, kNaN), peer(32, 1000.0f, kInf), peer(33, -5.0f), peer(34, 1000.0f, 900.0f)},
         4,
         {31},
         {4}},
    };
    for (const Row& row : rows) {
        PeerTrail out[kMaxPeers];
        const int n = rebuildTrails(row.trails.data(), static_cast<int>(row.trails.size()), row.peers.data(),
                                    row.peerCount, out);
        ASSERT_EQ(n, static_cast<int>(row.tokens.size())) << row.what;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].ownerToken, row.tokens[static_cast<std::size_t>(i)]) << row.what;
            EXPECT_EQ(out[i].count, row.counts[static_cast<std::size_t>(i)]) << row.what;
        }
    }

    // A newcomer's colour comes from its slot (while free), so a peer that returns to its slot gets
    // its colour back.
    PeerSnapshot returning = peer(13, 440.0f, -6.0f);
    returning.slot = 13;
    PeerTrail out[kMaxPeers];
    ASSERT_EQ(rebuildTrails(nullptr, 0, &returning, 1, out), 1);
    EXPECT_EQ(out[0].colorEntry, 3);
    const PeerColor colour = peerColor(3);
    EXPECT_FLOAT_EQ(out[0].r, colour.r);
    EXPECT_FLOAT_EQ(out[0].g, colour.g);
    EXPECT_FLOAT_EQ(out[0].b, colour.b);
    EXPECT_FLOAT_EQ(out[0].centroidHistory[0], 440.0f);
    EXPECT_FLOAT_EQ(out[0].rmsDbHistory[0], -6.0f);
    EXPECT_EQ(out[0].writeIndex, 1);
}

// A peer's colour against the instance's own orange (255, 140, 0): some channel at least a quarter
// of the range away.
bool farFromOwnOrange(const PeerTrail& t) {
    return std::fabs(t.r - 1.0f) > 0.25f || std::fabs(t.g - 140.0f / 255.0f) > 0.25f ||
           std::fabs(t.b) > 0.25f;
}

// How many trails have each palette colour (by their colour, not by their entry).
std::vector<int> colourUses(const RegistrySyncState& sync) {
    std::vector<int> uses(kPeerColors, 0);
    for (int t = 0; t < sync.trailCount; ++t)
        for (int e = 0; e < kPeerColors; ++e)
            if (sync.trails[t].r == peerColor(e).r && sync.trails[t].g == peerColor(e).g &&
                sync.trails[t].b == peerColor(e).b)
                ++uses[static_cast<std::size_t>(e)];
    return uses;
}

// Groups of peers as other instances make them, polled through the registry: every member has a
// colour of its own while the group has at most ten, and none has the own dot's orange. Owner tokens
// as the registry handle makes them (a heap address, aligned and so even, exclusive-or'ed with the
// process id shifted into the upper half), in slots next to each other, ten apart, or wherever.
TEST_F(RegistrySync, GroupMembersHaveColoursOfTheirOwnAndNeverTheOwnOrange) {
    constexpr std::uint64_t kHeap = 0x55d4c3a0e2b0u, kStride = 0x1d8a0u, kPid = 4211u;
    auto token = [](std::uint64_t k) { return (kHeap + k * kStride) ^ (kPid << 32); };
    auto clearSlots = [this] {
        for (int i = 1; i < tavix::kNumPeerSlots; ++i)
            std::memset(static_cast<void*>(&reg().slots[i]), 0, sizeof(tavix::PeerSlot));
        poll(2);
        ASSERT_EQ(ui->sync.trailCount, 0);
    };
    struct Group {
        const char* what;
        std::vector<std::pair<int, std::uint64_t>> members; // slot, token
    };
    const Group groups[] = {
        {"three of one process", {{1, token(0)}, {2, token(1)}, {3, token(3)}}},
        {"three with small tokens", {{4, 0x101}, {5, 0x102}, {6, 0x103}}},
        {"slots ten apart", {{1, 0x500}, {11, 0x501}, {2, 0x503}}},
        {"the last slots", {{13, token(4)}, {14, token(5)}, {15, 0x77}}},
    };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.what);
        clearSlots();
        for (const auto& [slot, tok] : group.members)
            writePeer(reg(), slot, {.token = tok});
        poll(2);
        ASSERT_EQ(ui->sync.trailCount, static_cast<int>(group.members.size()));
        for (int t = 0; t < ui->sync.trailCount; ++t)
            EXPECT_TRUE(farFromOwnOrange(ui->sync.trails[t])) << "trail " << t;
        for (int uses : colourUses(ui->sync))
            EXPECT_LE(uses, 1);
    }

    // Fifteen peers joining one by one into slots 1 .. 15: the first ten all differ, also from then on
    // (a colour lasts as long as its peer), and with fifteen every colour is used, none more than twice.
    clearSlots();
    for (int n = 1; n <= 15; ++n) {
        writePeer(reg(), n, {.token = token(static_cast<std::uint64_t>(n))});
        poll(2);
        ASSERT_EQ(ui->sync.trailCount, n);
        const std::vector<int> uses = colourUses(ui->sync);
        for (int e = 0; e < kPeerColors; ++e) {
            EXPECT_LE(uses[static_cast<std::size_t>(e)], n <= kPeerColors ? 1 : 2) << n << " peers";
            if (n >= kPeerColors) {
                EXPECT_GE(uses[static_cast<std::size_t>(e)], 1) << n << " peers";
            }
        }
        for (int t = 0; t < ui->sync.trailCount; ++t)
            EXPECT_TRUE(farFromOwnOrange(ui->sync.trails[t])) << "trail " << t;
    }
    // The first ten keep their colours.
    std::vector<int> firstTen;
    for (int t = 0; t < kPeerColors; ++t)
        firstTen.push_back(ui->sync.trails[t].colorEntry);
    std::sort(firstTen.begin(), firstTen.end());
    EXPECT_EQ(std::unique(firstTen.begin(), firstTen.end()), firstTen.end());

    // One leaves a group of ten and another joins: the newcomer takes the colour that became free.
    clearSlots();
    for (int n = 1; n <= 10; ++n)
        writePeer(reg(), n, {.token = token(static_cast<std::uint64_t>(n))});
    poll(2);
    reg().slots[4].active = 0;
    poll(2);
    writePeer(reg(), 12, {.token = token(40)});
    poll(2);
    ASSERT_EQ(ui->sync.trailCount, 10);
    for (int uses : colourUses(ui->sync))
        EXPECT_EQ(uses, 1);
}

// The palette entry of a newcomer: its slot's, or the next free one; any slot gives an entry.
TEST(PeerColours, TheSlotPicksTheEntryAndATakenOneMovesOn) {
    bool taken[kPeerColors] = {};
    EXPECT_EQ(peerColorEntry(3, taken), 3);
    EXPECT_EQ(peerColorEntry(13, taken), 3);
    EXPECT_EQ(peerColorEntry(-1, taken), 0);
    taken[3] = taken[4] = true;
    EXPECT_EQ(peerColorEntry(13, taken), 5);
    taken[9] = true;
    EXPECT_EQ(peerColorEntry(9, taken), 0);
    for (bool& t : taken)
        t = true;
    EXPECT_EQ(peerColorEntry(7, taken), 7) << "all taken: the slot's own";
    // No two entries are alike, and none is near the own orange.
    for (int e = 0; e < kPeerColors; ++e) {
        PeerTrail t;
        t.r = peerColor(e).r, t.g = peerColor(e).g, t.b = peerColor(e).b;
        EXPECT_TRUE(farFromOwnOrange(t)) << e;
        for (int f = 0; f < e; ++f) {
            const float d = std::fabs(peerColor(e).r - peerColor(f).r) +
                            std::fabs(peerColor(e).g - peerColor(f).g) +
                            std::fabs(peerColor(e).b - peerColor(f).b);
            EXPECT_GT(d, 0.2f) << e << " and " << f;
        }
    }
}

TEST(FlockMedian, WeightsTiesAndAbsentMembers) {
    struct Row {
        const char* what;
        std::vector<FlockMember> members;
        float median; // 0: no member counts
    };
    const Row rows[] = {
        {"the louder member wins", {{1000.0f, -30.0f}, {4000.0f, -10.0f}}, 4000.0f},
        {"whatever the order", {{4000.0f, -10.0f}, {1000.0f, -30.0f}}, 4000.0f},
        {"the lower of an exact tie", {{2000.0f, -20.0f}, {1000.0f, -20.0f}}, 1000.0f},
        {"a single member is its own median", {{750.0f, -40.0f}}, 750.0f},
        {"weights add up across members", {{250.0f, -20.0f}, {1000.0f, -20.0f}, {4000.0f, -6.0f}}, 4000.0f},
        {"three equal: the middle", {{250.0f, -20.0f}, {4000.0f, -20.0f}, {1000.0f, -20.0f}}, 1000.0f},
        {"-90 dB and below do not count", {{500.0f, -90.0f}, {2000.0f, -40.0f}, {300.0f, -95.0f}}, 2000.0f},
        {"a centroid of 0.001 Hz does not count", {{0.001f, 0.0f}, {3000.0f, -50.0f}}, 3000.0f},
        {"non-finite and absurd values are absent",
         {{kNaN, 0.0f}, {1000.0f, kNaN}, {8000.0f, 500.0f}, {1e9f, -10.0f}, {600.0f, -30.0f}},
         600.0f},
        {"no member counts", {{500.0f, -90.0f}, {kInf, -10.0f}}, 0.0f},
    };
    for (const Row& row : rows) {
        float median = 123.0f;
        const bool found =
            flockMedianCentroid(row.members.data(), static_cast<int>(row.members.size()), median);
        EXPECT_EQ(found, row.median > 0.0f) << row.what;
        EXPECT_NEAR(median, row.median > 0.0f ? row.median : 123.0f, row.median * 1e-5f + 1e-3f) << row.what;
    }
}

// ---------------------------------------------------------------------------------------------------
// The poll's cost: 15 peers and full trails, through the real plug-in, allocates nothing.

TEST_F(RegistrySyncPlugin, APollWithFifteenPeersAndFullTrailsAllocatesNothing) {
    auto plug = makePlug();
    TavixUI ui;
    ui.plugin = plug.get();
    tavix::FlockRegistry& reg = *plug->mEngine.shm.registry();
    editor_test::writePeers(reg, plug->mEngine.shm.slot(), 15);
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    publishGroup(reg, 0, kDefaultRecord);
    for (int i = 0; i < 2 * kTrailLength; ++i)
        ui.pollAndSyncSHM();
    ASSERT_EQ(ui.sync.peerCount, 15);
    ASSERT_EQ(ui.sync.trailCount, 15);
    ASSERT_EQ(ui.sync.trails[14].count, kTrailLength);

    publishGroup(reg, 0, {1.5f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, 0.0f, 0.0f}); // one adoption on the way
    tavix::test::AllocGuard guard;
    ui.pollAndSyncSHM();
    ui.pollAndSyncSHM();
    guard.check();
    EXPECT_DOUBLE_EQ(plug->GetParam(kIntensity)->Value(), 150.0);
}

} // namespace
