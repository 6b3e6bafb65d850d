// The editor's hit regions: which control a canvas position belongs to, with closed ranges, columns
// that share an edge owned by the left one, positions between controls that belong to none, and the
// logo, which is no control.
#include <gtest/gtest.h>

#include "editor/hit_regions.h"
#include "editor/parameter_columns.h"
#include "plugin/tavix_params.h"

namespace {

TEST(HitRegions, PositionsAndTheirControls) {
    struct Row {
        float x, y;
        ControlId id;
    };
    const Row rows[] = {
        {132.0f, 200.0f, 0}, // the edge shared by columns 0 and 1 is column 0's
        {132.5f, 200.0f, 1},
        {16.0f, 84.0f, 0}, // corners of the plot area
        {944.0f, 444.0f, 7},
        {15.9f, 200.0f, kControlNone},
        {500.0f, 444.1f, kControlNone},
        {828.0f, 300.0f, 6},                   // Crest is column 6
        {300.0f, 39.0f, kControlInstanceName}, // where a single press does nothing
        {358.0f, 39.0f, kControlNone},
        {750.0f, 20.0f, kControlNone},
        {56.0f, 32.0f, kControlInstanceName},
        {354.0f, 46.0f, kControlInstanceName},
        {362.0f, 14.0f, kControlPresetPrev},
        {383.0f, 20.0f, kControlNone}, // between previous and the preset name
        {485.0f, 38.0f, kControlPresetName},
        {507.0f, 26.0f, kControlPresetNext},
        {529.0f, 26.0f, kControlPresetSave},
        {562.0f, 26.0f, kControlSnapshotA},
        {586.0f, 26.0f, kControlSnapshotB},
        {617.0f, 26.0f, kControlSnapshotCopy},
        {650.0f, 26.0f, kControlUndo},
        {674.0f, 26.0f, kControlRedo},
        {886.0f, 14.0f, kControlBypass},
        {940.0f, 38.0f, kControlBypass},
        {568.0f, 50.0f, kControlViewTab0},
        {628.0f, 72.0f, kControlViewTab0},
        {630.0f, 60.0f, kControlNone}, // the gap between two tabs
        {632.0f, 60.0f, kControlViewTab0 + 1},
        {948.0f, 61.0f, kControlViewTab0 + 5},
        {16.0f, 460.0f, kControlPinCenter},
        {110.0f, 470.0f, kControlNone},
        {214.0f, 486.0f, kControlLinkSlot},
        {222.0f, 473.0f, kControlLinkParams},
        {934.0f, 566.0f, kControlResizeGrip},
        {948.0f, 580.0f, kControlResizeGrip},
        {933.9f, 570.0f, kControlNone},
        {940.0f, 580.1f, kControlNone},
        {30.0f, 20.0f, kControlNone}, // the logo is no control
    };
    for (const Row& r : rows)
        EXPECT_EQ(hitTestControl({r.x, r.y}), r.id) << r.x << ", " << r.y;
}

TEST(HitRegions, TheTableCoversEveryControlOnceAndTheColumnsFollowTheirSpecLines) {
    for (const HitRegion& r : controlRegions()) {
        EXPECT_EQ(controlRegion(r.id), &r) << "one region per control " << r.id;
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
    }
    EXPECT_EQ(controlRegions().size(), 8u + 10u + 6u + 3u + 2u);
    EXPECT_EQ(controlRegion(kControlNone), nullptr);
    EXPECT_EQ(controlRegion(300), nullptr);
    for (int k = 0; k < kNumColumns; ++k) {
        // Column k edits sound parameter k, so that it also stands for entry k of a link record.
        EXPECT_EQ(kSpecLines[k].controlId, k);
        EXPECT_EQ(kSpecLines[k].paramIndex, kLinkMap[k]);
        const HitRegion* column = controlRegion(kSpecLines[k].controlId);
        ASSERT_NE(column, nullptr);
        EXPECT_FLOAT_EQ(column->left, 16.0f + 116.0f * static_cast<float>(k));
        EXPECT_FLOAT_EQ(column->right, 132.0f + 116.0f * static_cast<float>(k));
        EXPECT_FLOAT_EQ(column->top, 84.0f);
        EXPECT_FLOAT_EQ(column->bottom, 444.0f);
    }
}

TEST(HitRegions, EveryRegionOwnsItsEdgesAndNothingBeyondThem) {
    constexpr float kStep = 0.01f;
    for (const HitRegion& r : controlRegions()) {
        SCOPED_TRACE(r.id);
        const float midX = (r.left + r.right) / 2.0f;
        const float midY = (r.top + r.bottom) / 2.0f;
        // A column's left edge is the right edge of the column before it, which owns it.
        const bool leftEdgeShared = isColumnControl(r.id) && r.id > kControlColumn0;
        const CanvasPoint inside[] = {{midX, r.top},    {midX, r.bottom},    {r.right, midY},
                                      {r.right, r.top}, {r.right, r.bottom}, {midX, midY}};
        for (const CanvasPoint p : inside)
            EXPECT_EQ(hitTestControl(p), r.id) << p.x << ", " << p.y;
        EXPECT_EQ(hitTestControl({r.left, midY}), leftEdgeShared ? r.id - 1 : r.id);
        EXPECT_EQ(hitTestControl({r.left + kStep, midY}), r.id);
        const CanvasPoint outside[] = {
            {r.left - kStep, midY}, {r.right + kStep, midY}, {midX, r.top - kStep}, {midX, r.bottom + kStep}};
        for (const CanvasPoint p : outside)
            EXPECT_NE(hitTestControl(p), r.id) << p.x << ", " << p.y;
    }
    // Between the columns there is no gap: the last hundredth of one is followed by the next.
    for (int k = 0; k + 1 < kNumColumns; ++k) {
        const float edge = 132.0f + 116.0f * static_cast<float>(k);
        EXPECT_EQ(hitTestControl({edge, 300.0f}), k);
        EXPECT_EQ(hitTestControl({edge + kStep, 300.0f}), k + 1);
    }
}

TEST(HitRegions, TheLogo) {
    EXPECT_TRUE(isOnLogo({18.0f, 9.0f}));
    EXPECT_TRUE(isOnLogo({50.0f, 41.0f}));
    EXPECT_FALSE(isOnLogo({50.1f, 20.0f}));
    EXPECT_FALSE(isOnLogo({30.0f, 41.5f}));
}

} // namespace
