// The editor's undo history of column drags and its A/B snapshots, against a stand-in plug-in: the
// history through empty, one drag, two drags, a drag after undo and overflow; switching and copying
// snapshots; and what a recall sends (all eight values, held to the ranges, nothing non-finite) and
// publishes (once, after its sends).
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "support/test_registry.h"

using editor_test::FakePlugin;

namespace {

class SnapshotHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<FakePlugin>();
        ui = std::make_unique<TavixUI>();
        ui->plugin = plugin.get();
    }
    // A column drag from press to release that leaves `index` at `value`.
    void drag(int index, double value) {
        ui->undoPushPreDrag();
        ui->dragging = true;
        plugin->set(index, value);
        ui->undoCommit();
        ui->dragging = false;
    }
    double value(int index) const { return plugin->GetParamValue(index); }
    const SnapshotHistory& h() const { return ui->history; }

    tavix::test::TestRegistry registry;
    std::unique_ptr<FakePlugin> plugin;
    std::unique_ptr<TavixUI> ui;
};

TEST_F(SnapshotHistoryTest, EmptyOneDragAndTwoDrags) {
    ui->undoPerform();
    ui->redoPerform();
    ui->undoCommit(); // nothing pending
    EXPECT_EQ(h().undoCount, 0);
    EXPECT_EQ(h().undoCursor, -1);
    EXPECT_EQ(plugin->sendCount, 0);

    drag(kIntensity, 200.0);
    EXPECT_EQ(h().undoCount, 2);
    EXPECT_EQ(h().undoCursor, 1);
    EXPECT_FALSE(h().preDragPending);
    ui->undoPerform();
    EXPECT_EQ(h().undoCursor, 0);
    EXPECT_DOUBLE_EQ(value(kIntensity), 100.0);
    EXPECT_EQ(plugin->sendCount, kNumSoundParams) << "all eight, changed or not";
    ui->undoPerform();
    EXPECT_EQ(h().undoCursor, 0);
    EXPECT_EQ(plugin->sendCount, kNumSoundParams) << "nothing before the first entry";
    ui->redoPerform();
    EXPECT_DOUBLE_EQ(value(kIntensity), 200.0);
    ui->redoPerform();
    EXPECT_EQ(h().undoCursor, 1);
    EXPECT_EQ(plugin->sendCount, 2 * kNumSoundParams);

    // A second drag (of Crest): three undo steps lead back before the first drag.
    drag(kCrest, -40.0);
    EXPECT_EQ(h().undoCount, 4);
    struct Step {
        int cursor;
        double intensity, crest;
    };
    const Step steps[] = {{2, 200.0, 0.0}, {1, 200.0, 0.0}, {0, 100.0, 0.0}};
    for (const Step& s : steps) {
        ui->undoPerform();
        EXPECT_EQ(h().undoCursor, s.cursor);
        EXPECT_DOUBLE_EQ(value(kIntensity), s.intensity) << s.cursor;
        EXPECT_DOUBLE_EQ(value(kCrest), s.crest) << s.cursor;
    }
    // Undo and redo never touch Pin Center, Link Slot, Bypass or Link Params.
    for (int i = 0; i < plugin->sendCount; ++i)
        EXPECT_TRUE(isSoundParam(plugin->sends[static_cast<std::size_t>(i)].index));
}

TEST_F(SnapshotHistoryTest, ADragAfterUndoDiscardsTheRedoAndAFullHistoryDropsTheOldest) {
    drag(kIntensity, 200.0);
    drag(kIntensity, 250.0);
    ui->undoPerform();
    ui->undoPerform(); // cursor 1: after the first drag
    drag(kSeparation, 30.0);
    EXPECT_EQ(h().undoCount, 4) << "the entries after the cursor were discarded";
    EXPECT_EQ(h().undoCursor, 3);
    const int before = plugin->sendCount;
    ui->redoPerform();
    EXPECT_EQ(plugin->sendCount, before) << "nothing to redo";

    // A press released without moving still commits two identical entries.
    ui->undoPushPreDrag();
    ui->undoCommit();
    EXPECT_EQ(h().undoCount, 6);
    EXPECT_DOUBLE_EQ(h().undoStack[4].values[1], h().undoStack[5].values[1]);

    // Twenty entries with the cursor on the last: one more drag drops the two oldest.
    for (int i = 0; i < 7; ++i)
        drag(kAlignment, 10.0 + i);
    ASSERT_EQ(h().undoCount, kUndoDepth);
    const double third = h().undoStack[2].values[2];
    drag(kAlignment, 90.0);
    EXPECT_EQ(h().undoCount, kUndoDepth);
    EXPECT_EQ(h().undoCursor, kUndoDepth - 1);
    EXPECT_DOUBLE_EQ(h().undoStack[0].values[2], third);
    EXPECT_DOUBLE_EQ(h().undoStack[kUndoDepth - 1].values[2], 90.0);
}

TEST_F(SnapshotHistoryTest, UndoFromTheNewestEntryOfAFullHistoryRecallsEveryEntryInTurn) {
    // Twelve drags (24 entries, so the four oldest are dropped), each entry different from every other:
    // between two drags the host moves Separation, and each drag moves Alignment.
    std::vector<std::pair<double, double>> pushed; // (Separation, Alignment) of each entry, oldest first
    for (int k = 0; k < 12; ++k) {
        plugin->set(kSeparation, 10.0 + k);
        pushed.emplace_back(value(kSeparation), value(kAlignment));
        drag(kAlignment, 40.0 + k);
        pushed.emplace_back(value(kSeparation), value(kAlignment));
    }
    ASSERT_EQ(h().undoCount, kUndoDepth);
    ASSERT_EQ(h().undoCursor, kUndoDepth - 1);
    const std::vector<std::pair<double, double>> kept(pushed.end() - kUndoDepth, pushed.end());
    for (int i = 0; i < kUndoDepth; ++i) {
        EXPECT_DOUBLE_EQ(h().undoStack[i].values[1], kept[i].first) << "entry " << i;
        EXPECT_DOUBLE_EQ(h().undoStack[i].values[2], kept[i].second) << "entry " << i;
    }
    // Back from the newest entry, one step at a time, to the oldest; then forward again to the newest.
    for (int cursor = kUndoDepth - 2; cursor >= 0; --cursor) {
        ui->undoPerform();
        ASSERT_EQ(h().undoCursor, cursor);
        EXPECT_DOUBLE_EQ(value(kSeparation), kept[cursor].first) << "entry " << cursor;
        EXPECT_DOUBLE_EQ(value(kAlignment), kept[cursor].second) << "entry " << cursor;
    }
    const int sendsAtTheOldest = plugin->sendCount;
    ui->undoPerform();
    EXPECT_EQ(plugin->sendCount, sendsAtTheOldest) << "nothing before the oldest entry";
    for (int cursor = 1; cursor < kUndoDepth; ++cursor) {
        ui->redoPerform();
        ASSERT_EQ(h().undoCursor, cursor);
        EXPECT_DOUBLE_EQ(value(kSeparation), kept[cursor].first) << "entry " << cursor;
        EXPECT_DOUBLE_EQ(value(kAlignment), kept[cursor].second) << "entry " << cursor;
    }
}

TEST_F(SnapshotHistoryTest, SnapshotsAAndB) {
    ui->abSelect(1); // A keeps the live settings; B is empty, nothing is sent
    EXPECT_EQ(h().abCurrent, 1);
    EXPECT_TRUE(h().abValid[0]);
    EXPECT_FALSE(h().abValid[1]);
    EXPECT_EQ(plugin->sendCount, 0);

    plugin->set(kCohesion, 80.0);
    ui->abSelect(0); // B keeps the edit, A comes back
    EXPECT_DOUBLE_EQ(value(kCohesion), 50.0);
    EXPECT_EQ(plugin->sendCount, kNumSoundParams);
    ui->abSelect(1);
    EXPECT_DOUBLE_EQ(value(kCohesion), 80.0);
    ui->abSelect(1); // the active slot: stored and sent again unchanged
    EXPECT_DOUBLE_EQ(value(kCohesion), 80.0);
    EXPECT_EQ(plugin->sendCount, 3 * kNumSoundParams);

    plugin->set(kCohesion, 10.0);
    plugin->clearRecord();
    ui->abCopy(); // into A, the other slot; no sound changes
    EXPECT_EQ(h().abCurrent, 1);
    EXPECT_DOUBLE_EQ(h().abSlots[0].values[3], 10.0);
    EXPECT_EQ(plugin->sendCount, 0);
    ui->abSelect(2);
    ui->abSelect(-1);
    EXPECT_EQ(h().abCurrent, 1);
    EXPECT_EQ(plugin->sendCount, 0);
}

TEST_F(SnapshotHistoryTest, ARecallIsHeldToTheRangesSkipsNonFiniteValuesAndPublishesOnce) {
    plugin->set(kLinkParams, 1.0);
    tavix::FlockRegistry& reg = *plugin->shm.registry();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    ui->history.abSlots[1] = {{500.0, nan, -inf, 75.0, 30.0, 50.0, -250.0, 40.0}};
    ui->history.abValid[1] = true;
    plugin->clearRecord();
    ui->abSelect(1);
    EXPECT_EQ(plugin->sendCount, kNumSoundParams - 2) << "the two non-finite values are left out";
    EXPECT_DOUBLE_EQ(value(kIntensity), 300.0);
    EXPECT_DOUBLE_EQ(value(kSeparation), 100.0);
    EXPECT_DOUBLE_EQ(value(kAlignment), 20.0);
    EXPECT_DOUBLE_EQ(value(kCrest), -100.0);
    EXPECT_DOUBLE_EQ(value(kCrestSpread), 40.0);
    for (int i = 0; i < plugin->sendCount; ++i) {
        const double n = plugin->sends[static_cast<std::size_t>(i)].normalized;
        EXPECT_TRUE(n >= 0.0 && n <= 1.0) << n;
    }
    EXPECT_EQ(plugin->publishAttempts, 1) << "one publication after the sends";
    tavix::LinkParamsRecord group;
    ASSERT_TRUE(tavix::seqGuardedRead(reg.groups[0], group));
    EXPECT_FLOAT_EQ(group.params[0], 3.0f);
    EXPECT_FLOAT_EQ(group.params[3], 0.75f);
    EXPECT_FLOAT_EQ(group.params[6], -1.0f);

    // A recall whose publication loses the lock leaves it pending for the next poll.
    std::atomic_ref<std::uint32_t>(reg.mutex).store(1);
    drag(kIntensity, 120.0);
    ui->undoPerform();
    EXPECT_TRUE(ui->sync.publishPending);
    std::atomic_ref<std::uint32_t>(reg.mutex).store(0);
}

} // namespace
