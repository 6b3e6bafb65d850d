// The parameter columns: when they show the link group's values and when the instance's own (the
// registry closed, never published, a group beyond the registry's, a record that stays odd, a readable
// one, and one with values that are not numbers), the glow when a peer links, hot and crest-inactive
// columns, and on the recording back end the marks, captions and printed values with their placement.
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor/parameter_columns.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "peer_slots.h"
#include "recorded_frame.h"
#include "support/test_registry.h"

namespace {

using editor_test::FakePlugin;
using editor_test::Rgba8;

// NaN serves both as a value in another process's record and as a value the printer must leave
// blank.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The own values: Intensity 150, Separation 80, Alignment 20, Cohesion 50, Pan Spread 30,
// Reactivity 50, Crest -20, Crest Spread 10.
void setOwnValues(FakePlugin& plugin) {
    // These are in parameter units, in kLinkMap order. The group tests expect them whenever the
    // record is not shown; for example, Crest -20 lies at 0.4 of its -100..100 range.
    const double values[kNumSoundParams] = {150, 80, 20, 50, 30, 50, -20, 10};
    for (int i = 0; i < kNumSoundParams; ++i)
        plugin.set(kLinkMap[i], values[i]);
}

// Each row builds its own registry and plug-in, so a record published in one row cannot be read in
// the next.
TEST(ColumnsView, GroupValuesOnlyWhenTheOwnLinkIsOnAndTheRecordReads) {
    constexpr float kRecord[kNumSoundParams] = {2.5f, 0.1f, 0.9f, 0.4f, 0.6f, 0.7f, -0.35f, 1.0f};
    enum Setup { Closed, NeverPublished, GroupBeyondRegistry, StaysOdd, Readable, OwnLinkOff };
    struct Row {
        const char* what;
        Setup setup;
        bool showsGroup;
    };
    const Row rows[] = {
        {"registry not open", Closed, false},
        {"record never published", NeverPublished, false},
        {"link slot above 4", GroupBeyondRegistry, false},
        {"record odd for every attempt", StaysOdd, false},
        {"readable record", Readable, true},
        {"own Link Params off", OwnLinkOff, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tavix::test::TestRegistry registry;
        FakePlugin plugin(row.setup != Closed);
        setOwnValues(plugin);
        plugin.set(kLinkParams, row.setup == OwnLinkOff ? 0.0 : 1.0);
        // With the registry closed this is null, so the Closed row publishes nothing.
        if (tavix::FlockRegistry* reg = plugin.shm.registry()) {
            if (row.setup != NeverPublished) editor_test::publishGroup(*reg, 0, kRecord);
            // Setting the low bit leaves the counter odd, as if a writer never finished. Every
            // read attempt then sees it, and the columns keep the own values.
            if (row.setup == StaysOdd) reg->groups[0].paramsSeq |= 1u;
        }
        // Slot 7 lies beyond the registry's groups, so the record published for group 0 is never
        // read.
        if (row.setup == GroupBeyondRegistry) plugin.shm.linkSlot.store(7);
        TavixUI ui;
        ColumnsView view;
        buildColumnsView(ui, &plugin, view);
        // Here the glow follows only the own Link Params switch; a closed registry or an
        // unreadable record still leaves it on.
        EXPECT_EQ(view.linkGlow, row.setup != OwnLinkOff);
        EXPECT_EQ(view.showsGroupValues, row.showsGroup);
        for (int k = 0; k < kNumColumns; ++k) {
            const double own = plugin.GetParamValue(kSpecLines[k].paramIndex);
            // Record values are fractions, so 0.9 in Alignment shows 90; otherwise each column
            // shows its own parameter's value.
            const float expected = row.showsGroup ? kRecord[k] * 100.0f : static_cast<float>(own);
            EXPECT_FLOAT_EQ(view.columns[k].value, expected) << "column " << k;
            EXPECT_FALSE(view.columns[k].absent);
        }
        if (row.showsGroup) {
            // -0.35 in the Crest column shows -35 with its line 32.5 % up; 2.5 in Intensity 250 %.
            EXPECT_NEAR(view.columns[6].normalized, 0.325f, 1e-6f);
            // Intensity spans 0..300 (FLT_MAX clamps to 300 in the next test), so 250 sits at
            // 250/300.
            EXPECT_NEAR(view.columns[0].normalized, 250.0f / 300.0f, 1e-6f);
        } else {
            EXPECT_NEAR(view.columns[6].normalized, 0.4f, 1e-6f); // own Crest -20
        }
    }
}

TEST(ColumnsView, HostileGroupValuesAreShownAsAppliedAndPeersLinkTheGlow) {
    const float inf = std::numeric_limits<float>::infinity();
    // The values of a group record another process wrote, x 100, and what the columns then show: the
    // values the engine applies, each held to its parameter's range; a record with a value that is not
    // finite is not applied at all, and the columns show the own values.
    struct Row {
        const char* what;
        float record[kNumSoundParams];
        bool showsGroup;
        float shown[kNumSoundParams];
    };
    // Worked through: FLT_MAX in Intensity clamps to 300, -1.02 in Separation clamps to 0, -3 in
    // Crest clamps to -100, and 0.5 in Reactivity stays 50. A single NaN or infinity rejects the
    // whole record, not just its column.
    const Row rows[] = {
        {"out of range",
         {FLT_MAX, -1.02f, 4.3f, 1e5f, -1e5f, 0.5f, -3.0f, 2.0f},
         true,
         {300, 0, 100, 100, 0, 50, -100, 100}},
        {"at the ends of the ranges",
         {3.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 1.0f},
         true,
         {300, 0, 100, 0, 100, 0, -100, 100}},
        {"a NaN",
         {0.5f, 0.5f, kNaN, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f},
         false,
         {150, 80, 20, 50, 30, 50, -20, 10}},
        {"an infinity",
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, -inf},
         false,
         {150, 80, 20, 50, 30, 50, -20, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tavix::test::TestRegistry registry;
        FakePlugin plugin;
        setOwnValues(plugin);
        plugin.set(kLinkParams, 1.0);
        editor_test::publishGroup(*plugin.shm.registry(), 0, row.record);
        TavixUI ui;
        ColumnsView view;
        buildColumnsView(ui, &plugin, view);
        EXPECT_TRUE(view.linkGlow);
        EXPECT_EQ(view.showsGroupValues, row.showsGroup);
        for (int k = 0; k < kNumColumns; ++k) {
            EXPECT_FLOAT_EQ(view.columns[k].value, row.shown[k]) << "column " << k;
            EXPECT_FALSE(view.columns[k].absent) << "column " << k;
            // The line position is derived from the clamped value that is shown, not from the raw
            // record.
            EXPECT_FLOAT_EQ(view.columns[k].normalized, static_cast<float>(plugin.ParamToNormalized(
                                                            kSpecLines[k].paramIndex, row.shown[k])))
                << "column " << k;
        }
    }
}

TEST(ColumnsView, PeersLinkTheGlow) {
    tavix::test::TestRegistry registry;
    FakePlugin plugin;
    setOwnValues(plugin);
    TavixUI ui;
    ColumnsView view;

    // Own Link Params off: a peer with its own on still makes the columns glow, with the own values.
    plugin.set(kLinkParams, 0.0);
    // peerCount limits which entries of peers are read; with 2, peers[1] and its linkParams of 1
    // count.
    ui.sync.peerCount = 2;
    ui.sync.peers[1].linkParams = 1;
    buildColumnsView(ui, &plugin, view);
    EXPECT_TRUE(view.linkGlow);
    EXPECT_FALSE(view.showsGroupValues);
    EXPECT_FLOAT_EQ(view.columns[0].value, 150.0f);
    // Only the peers of the last poll count.
    ui.sync.peerCount = 1;
    // peers[1] still has linkParams set, but it now lies past peerCount, so the glow goes out.
    buildColumnsView(ui, &plugin, view);
    EXPECT_FALSE(view.linkGlow);
}

// The hot column is the drag id when it names a column, otherwise the hover id. An id such as
// kControlPresetName never lights a column.
TEST(ColumnsView, HotAndCrestInactive) {
    struct Row {
        ControlId hover, drag;
        float crestDb;
        int hotColumn; // -1 none
        bool crestInactive;
    };
    const Row rows[] = {
        {3, kControlNone, 12.0f, 3, false},
        {kControlPresetName, 5, 12.0f, 5, false}, // dragged while the pointer is elsewhere
        {kControlNone, kControlNone, 8.0f, -1, false},
        {kControlNone, kControlNone, 7.99f, -1, true},
        {6, kControlNone, 0.0f, 6, true},
    };
    FakePlugin plugin(false);
    for (const Row& row : rows) {
        TavixUI ui;
        ui.hoverId = row.hover;
        ui.dragId = row.drag;
        plugin.display.crestDb = row.crestDb;
        ColumnsView view;
        buildColumnsView(ui, &plugin, view);
        for (int k = 0; k < kNumColumns; ++k) {
            EXPECT_EQ(view.columns[k].hot, k == row.hotColumn) << "column " << k;
            // Crest goes inactive below 8 dB: 8.0 keeps it active and 7.99 does not. Only column 6
            // can be inactive, and hovering it does not change that.
            EXPECT_EQ(view.columns[k].crestInactive, k == 6 && row.crestInactive) << "column " << k;
        }
    }
}

class Columns : public editor_test::RecordedFrameTest {
protected:
    // In the baseline view every column is at 50 with its line halfway and nothing hot, inactive
    // or absent, so each test changes only the columns it studies.
    static ColumnsView view() {
        ColumnsView v;
        v.hasPlugin = true;
        for (int k = 0; k < kNumColumns; ++k)
            v.columns[k] = {50.0f, 0.5f, false, false, false};
        return v;
    }
    void draw(const ColumnsView& v) {
        begin();
        drawSpecLines(vg, font, v, kPlotRect);
    }
    // Columns are 116 units wide from x 16, so column 6 spans 712..828 and column 7 ends at 944.
    static float left(int k) { return 16.0f + 116.0f * static_cast<float>(k); }
    // The value mark of column k: the strokes that lie on its line, between its edges.
    std::vector<const NVGrecordedOp*> marks(int k) const {
        std::vector<const NVGrecordedOp*> out;
        for (const NVGrecordedOp& op : ops()) {
            if (op.kind != NVGrecordedKind::Stroke) continue;
            const editor_test::Bounds b = editor_test::boundsOf(op);
            // Only zero-height strokes inside the column count. Height 264, the plot's middle, is
            // skipped so the bipolar centre line is not taken for a value mark.
            if (b.h == 0.0f && b.x >= left(k) && b.x + b.w <= left(k) + 116.0f && b.y != 264.0f)
                out.push_back(&op);
        }
        return out;
    }
};

TEST_F(Columns, MarkCaptionAndValueByState) {
    struct Row {
        const char* what;
        bool hot, inactive;
        std::size_t contours;
        float width;
        int markAlpha, captionAlpha, valueAlpha;
    };
    const Row rows[] = {
        {"normal", false, false, 1, 1.5f, 153, 144, 170},
        {"hot", true, false, 1, 2.5f, 255, 238, 255},
        {"inactive", false, true, 10, 1.0f, 48, 80, 96},
        {"inactive and hot", true, true, 10, 2.0f, 96, 238, 176},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ColumnsView v = view();
        // With normalized 0.65, the line sits 0.35 of the 360-unit plot below its top at 84, at y
        // 210.
        v.columns[6] = {30.0f, 0.65f, row.hot, row.inactive, false};
        draw(v);
        const float lineY = 84.0f + 0.35f * 360.0f;
        const auto found = marks(6);
        ASSERT_EQ(found.size(), 1u);
        const NVGrecordedOp& mark = *found[0];
        // An inactive mark is dashed 6 on, 6 off over the 114 units from left+1 to left+115. That
        // gives 9.5 periods, so 10 dash contours, with the last one cut at the edge.
        ASSERT_EQ(mark.contours.size(), row.contours);
        EXPECT_FLOAT_EQ(mark.contours.front().points.front().x, left(6) + 1.0f);
        EXPECT_FLOAT_EQ(mark.contours.front().points.front().y, lineY);
        EXPECT_FLOAT_EQ(mark.contours.back().points.back().x, left(6) + 115.0f);
        if (row.inactive) {
            EXPECT_FLOAT_EQ(mark.contours[1].points.front().x, left(6) + 13.0f) << "6 on, 6 off";
            EXPECT_FLOAT_EQ(mark.contours[1].points.back().x, left(6) + 19.0f);
        }
        // Hot adds 1 to the stroke width in both states: 1.5 becomes 2.5, and 1 becomes 2.
        EXPECT_FLOAT_EQ(mark.strokeWidth, row.width);
        EXPECT_EQ(colorOf(&mark), (Rgba8{255, 102, 153, row.markAlpha}));
        EXPECT_EQ(colorOf(textOp("Crest")), (Rgba8{255, 102, 153, row.captionAlpha}));
        EXPECT_EQ(colorOf(textOp("30%")), (Rgba8{255, 102, 153, row.valueAlpha}));
        // Only a hot column has the highlight around its line.
        EXPECT_EQ(shapesAt(NVGrecordedKind::Fill, left(6), lineY - 10.0f, 116.0f, 20.0f).size(),
                  row.hot ? 1u : 0u);
    }
}

TEST_F(Columns, NegativeCrestRedLineValueInColumnColour) {
    ColumnsView v = view();
    v.columns[6] = {-1.0f, 0.495f, false, false, false};
    v.columns[0] = {-1.0f, 0.0f, false, false, false}; // not bipolar: never red
    draw(v);
    // A negative value in the bipolar Crest column turns its mark red, while column 0 at -1 keeps
    // its own colour.
    EXPECT_EQ(colorOf(marks(6).at(0)), (Rgba8{255, 85, 85, 153}));
    EXPECT_EQ(colorOf(marks(0).at(0)), (Rgba8{255, 140, 0, 153}));
    const auto values = textOps("-1%");
    ASSERT_EQ(values.size(), 2u);
    // values[1] is column 6's text, drawn after column 0's, and it keeps the column colour rather
    // than the red.
    EXPECT_EQ(colorOf(values[1]), (Rgba8{255, 102, 153, 170}));
    // The centre line of the bipolar column only.
    const auto centre = shapesAt(NVGrecordedKind::Stroke, left(6) + 1.0f, 264.0f, 114.0f, 0.0f);
    // The centre line lies at 264 = 84 + 360 / 2 and spans the column less 1 unit at each side.
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_FLOAT_EQ(centre[0]->strokeWidth, 0.75f);
    EXPECT_EQ(colorOf(centre[0]), (Rgba8{128, 128, 144, 64}));
    EXPECT_TRUE(shapesAt(NVGrecordedKind::Stroke, left(0) + 1.0f, 264.0f, 114.0f, 0.0f).empty());
}

TEST_F(Columns, ValueTextPlacement) {
    struct Row {
        const char* what;
        float normalized;
        float textY;
        int valign;
    };
    // The line lies at y = 444 - normalized * 360. Text goes 4 above the line when the line is
    // less than 20 units from the bottom, otherwise 4 below, and it is never higher than 102 = 84
    // + 18. For example, 19/360 puts the line at 425 with the text at 421, while 20/360 puts it at
    // 424 with the text at 428.
    const Row rows[] = {
        {"at the bottom: above the line", 0.0f, 444.0f - 4.0f, NVG_ALIGN_BOTTOM},
        {"in the lowest 20 units", 19.0f / 360.0f, 425.0f - 4.0f, NVG_ALIGN_BOTTOM},
        {"exactly 20 units up: below", 20.0f / 360.0f, 424.0f + 4.0f, NVG_ALIGN_TOP},
        {"mid column: below the line", 0.5f, 268.0f, NVG_ALIGN_TOP},
        {"at the top: never above y + 18", 1.0f, 102.0f, NVG_ALIGN_TOP},
    };
    for (const Row& row : rows) {
        ColumnsView v = view();
        v.columns[0] = {300.0f, row.normalized, false, false, false};
        draw(v);
        const NVGrecordedOp* text = textOp("300%");
        ASSERT_NE(text, nullptr) << row.what;
        EXPECT_NEAR(text->y, row.textY, 1e-3f) << row.what;
        EXPECT_EQ(text->align, NVG_ALIGN_CENTER | row.valign) << row.what;
        // 74 is column 0's centre, 16 + 58.
        EXPECT_FLOAT_EQ(text->x, 74.0f) << row.what;
        EXPECT_FLOAT_EQ(text->fontSize, 14.0f);
    }
    // Captions at the top of each column, centred.
    draw(view());
    const NVGrecordedOp* caption = textOp("C.Spread");
    ASSERT_NE(caption, nullptr);
    EXPECT_FLOAT_EQ(caption->x, left(7) + 58.0f);
    // Captions hang 3 units below the plot's top at 84.
    EXPECT_FLOAT_EQ(caption->y, 87.0f);
    EXPECT_EQ(caption->align, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
}

TEST_F(Columns, GlowMarkSeparatorsAndAbsentValues) {
    for (const bool glow : {false, true}) {
        ColumnsView v = view();
        v.linkGlow = glow;
        v.columns[2].absent = true;
        draw(v);
        // The glow extends 2 units past the column block on every side, so 16..944 by 84..444
        // becomes 14, 82, 932, 364.
        const auto glowFills = shapesAt(NVGrecordedKind::Fill, 14.0f, 82.0f, 932.0f, 364.0f);
        const auto linkMarks = textOps("\u25C9");
        ASSERT_EQ(glowFills.size(), glow ? 1u : 0u);
        ASSERT_EQ(linkMarks.size(), glow ? 1u : 0u);
        if (glow) {
            // The glow is recorded first, so every column draws over it.
            EXPECT_EQ(&ops().front(), glowFills[0]) << "beneath the columns";
            EXPECT_EQ(glowFills[0]->paint.feather, 12.0f);
            // The glow's paint is sampled at the plot's centre, 480, 264.
            EXPECT_EQ(editor_test::toRgba8(nvgRecordedPaintColorAt(glowFills[0]->paint, 480.0f, 264.0f)),
                      (Rgba8{255, 140, 0, 24}));
            EXPECT_FLOAT_EQ(linkMarks[0]->x, 18.0f);
            EXPECT_FLOAT_EQ(linkMarks[0]->y, 70.0f);
            EXPECT_EQ(colorOf(linkMarks[0]), (Rgba8{255, 140, 0, 176}));
        }
        // Seven separators, at the left edge of every column but the first.
        for (int k = 1; k < kNumColumns; ++k)
            EXPECT_EQ(shapesAt(NVGrecordedKind::Stroke, left(k), 84.0f, 0.0f, 360.0f).size(), 1u) << k;
        // A zero-width stroke spanning the plot height at a column's left edge is a separator, and
        // column 0 has none.
        EXPECT_TRUE(shapesAt(NVGrecordedKind::Stroke, left(0), 84.0f, 0.0f, 360.0f).empty());
        // The absent column keeps its caption and has no mark and no value.
        EXPECT_NE(textOp("Alignment"), nullptr);
        EXPECT_TRUE(marks(2).empty());
        // Seven of the eight columns print 50%, because absent column 2 prints nothing.
        EXPECT_EQ(textOps("50%").size(), 7u);
        // This is checked on both passes, so neither the glowing nor the plain drawing leaves a
        // scissor set.
        expectNoScissorLeft("columns");
    }
}

TEST_F(Columns, NothingWithoutAPlugin) {
    ColumnsView v = view();
    v.hasPlugin = false;
    draw(v);
    // Without a plug-in nothing at all is recorded, not even captions or separators.
    EXPECT_TRUE(ops().empty());
}

TEST(ColumnText, PrintedValues) {
    struct Row {
        float value;
        const char* text;
    };
    const Row rows[] = {{100.0f, "100%"}, {-35.0f, "-35%"}, {49.6f, "50%"},
                        {0.0f, "0%"},     {kNaN, ""},       {1e7f, ""}};
    for (const Row& row : rows) {
        char out[32];
        formatColumnValue(kSpecLines[0], row.value, out);
        EXPECT_STREQ(out, row.text);
    }
    SpecLine oneDecimal = kSpecLines[0];
    oneDecimal.decimals = 2;
    char out[32];
    // A copy of the line with decimals set to 2 prints 12.345 as 12.3%, so the field changes the
    // printout.
    formatColumnValue(oneDecimal, 12.345f, out);
    EXPECT_STREQ(out, "12.3%");
}

} // namespace
