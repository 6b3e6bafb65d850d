// A frame is drawn only when what it shows changed, and where the last frame is kept (the software
// renderer's buffer) only the parts that changed are drawn again, over the cached layer: the frames
// counted as the editor's loop makes them, and a frame drawn in parts compared pixel for pixel with a
// whole frame of the same views. The parts themselves: which rectangles a change of the flock or of
// the meters asks for.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analyzer_test_support.h"
#include "editor/editor_frame.h"
#include "fake_plugin.h"
#include "offscreen_editor.h"
#include "peer_slots.h"
#include "platform/nanovg/osmesa_context.h" // the leak checker's settings for Mesa
#include "platform/pugl/pugl.h"
#include "support/test_registry.h"

namespace {

using editor_test::FakePlugin;
using editor_test::OffscreenEditor;
using editor_test::PeerSpec;

class FrameRedraw : public ::testing::TestWithParam<float> {
protected:
    void SetUp() override {
        plugin = std::make_unique<FakePlugin>();
        ASSERT_TRUE(plugin->shm.isOpen());
        ASSERT_TRUE(editor.ok) << "libosmesa6 and a font are needed";
        ui.plugin = plugin.get();
        // Three peers, a modified preset, the meters at rest on their inputs (nothing moves by itself).
        for (int i = 0; i < 3; ++i)
            editor_test::writePeer(*plugin->shm.registry(), i + 1, peers[i]);
        plugin->set(kIntensity, 150.0);
        plugin->presets.AddFactory("Wild", "Flock", {220, 100, 45, 65, 55, 70, 0, 0});
        plugin->display.centroidHz = 700.0f;
        plugin->display.rmsDb = -14.0f;
        plugin->display.tiltDb = 1.5f;
        holdMeters({-12.0f, -9.0f, -3.0f, -18.0f}, 12.0f);
        for (int i = 0; i < 2 * kTrailLength; ++i)
            ui.pollAndSyncSHM();
    }
    void TearDown() override { ui.plugin = nullptr; }

    // The plug-in's meters and crest factor, and the editor's smoothing already there.
    void holdMeters(EditorMeters meters, float crestDb) {
        plugin->meters = meters;
        plugin->display.crestDb = crestDb;
        ui.meterSmoothing.meterInDb = meters.inPeakDb;
        ui.meterSmoothing.meterOutDb = meters.outPeakDb;
        ui.meterSmoothing.meterGainChangeDb = meters.gainChangeDb;
        ui.meterSmoothing.meterCrestDb = crestDb;
        ui.meterSmoothing.meterLufs = meters.lufs;
    }

    // A frame as the loop makes it, then the same views drawn whole without the cached layer (drawn
    // afresh for it): the same pixels. A reference drawn through the cache would share a fault of
    // the cache (a layer not drawn again when its key changes, a key blind to what the layer shows).
    void expectPartsShowTheWholeFrame(const std::string& what) {
        const std::uint64_t drawn = ui.frameCounts.drawn.load();
        ui.osmesaFrameStep();
        EXPECT_EQ(ui.frameCounts.drawn.load(), drawn + 1) << what << ": a change draws a frame";
        const std::vector<std::uint8_t> parts = ui.osmesaPixels;
        ui.dropCachedLayer();
        ui.requestFrame();
        ui.osmesaFrameStep();
        ASSERT_EQ(parts.size(), ui.osmesaPixels.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == ui.osmesaPixels[i]) continue;
            const std::size_t pixel = i / 4;
            ADD_FAILURE() << what << ": the frame drawn in parts differs at column "
                          << pixel % static_cast<std::size_t>(ui.osmesaWidth) << ", row from the top "
                          << ui.osmesaHeight - 1 -
                                 static_cast<int>(pixel / static_cast<std::size_t>(ui.osmesaWidth));
            return;
        }
    }

    void movePeer(int index, float centroidHz, float rmsDb) {
        PeerSpec spec = peers[index];
        spec.centroidHz = centroidHz;
        spec.rmsDb = rmsDb;
        editor_test::writePeer(*plugin->shm.registry(), index + 1, spec);
        for (int i = 0; i < 8; ++i)
            ui.pollAndSyncSHM();
    }

    const PeerSpec peers[3] = {
        {0x101, 1, 0, 0, 180.0f, -24.0f, "Bass", 0},
        {0x102, 1, 0, 0, 2500.0f, -18.0f, "Vocals", 1},
        {0x103, 1, 0, 0, 6000.0f, -30.0f, "Hats", 0},
    };
    tavix::test::TestRegistry registry;
    std::unique_ptr<FakePlugin> plugin;
    OffscreenEditor editor;
    TavixUI& ui = editor.ui;
};

TEST_P(FrameRedraw, AnUnchangedFrameIsNeitherDrawnNorReadBackAndAChangeOrARequestDrawsOne) {
    ui.uiScale = GetParam();
    ui.osmesaFrameStep();
    ASSERT_EQ(ui.frameCounts.drawn.load(), 1u);
    // Frames of the same views: built each time, never drawn; the buffer keeps the last frame.
    std::fill(ui.osmesaPixels.begin(), ui.osmesaPixels.end(), std::uint8_t{7});
    const std::uint64_t built = ui.frameCounts.built.load();
    for (int i = 0; i < 20; ++i)
        ui.osmesaFrameStep();
    EXPECT_EQ(ui.frameCounts.built.load(), built + 20);
    EXPECT_EQ(ui.frameCounts.drawn.load(), 1u);
    EXPECT_EQ(ui.osmesaPixels.front(), 7) << "nothing read back";

    // A meter that moves on: a frame, of that meter's part only.
    holdMeters({-6.0f, -9.0f, -3.0f, -18.0f}, 12.0f);
    ui.osmesaFrameStep();
    EXPECT_EQ(ui.frameCounts.drawn.load(), 2u);
    EXPECT_EQ(ui.frameCounts.drawnInParts.load(), 1u);
    ui.osmesaFrameStep();
    EXPECT_EQ(ui.frameCounts.drawn.load(), 2u);

    // Asked for (an event), a frame is drawn whole whatever changed.
    ui.requestFrame();
    ui.osmesaFrameStep();
    EXPECT_EQ(ui.frameCounts.drawn.load(), 3u);
    EXPECT_EQ(ui.frameCounts.drawnInParts.load(), 1u);
    // Another scale: another buffer, a whole frame.
    ui.uiScale = GetParam() + 0.5f;
    ui.osmesaFrameStep();
    EXPECT_EQ(ui.frameCounts.drawn.load(), 4u);
    EXPECT_EQ(ui.osmesaWidth, static_cast<int>(960.0f * ui.uiScale));
}

// While nothing is drawn, the meters still step by the clock: the crest meter creeps from 12.00 dB
// towards its input of 12.02 dB (0.17 % of the way per 1/60 s), a move that prints the same value and
// shifts its bar by less than the tolerance at either scale, so no frame is drawn; yet every frame
// built takes a step, and after them the meter stands where the time that has passed puts it.
TEST_P(FrameRedraw, TheMetersKeepSteppingWhileNoFrameIsDrawn) {
    ui.uiScale = GetParam();
    holdMeters({-12.0f, -9.0f, -3.0f, -18.0f}, 12.0f);
    ui.osmesaFrameStep();
    const std::uint64_t drawn = ui.frameCounts.drawn.load();
    const double start = ui.meterSmoothing.lastStepTime;
    ASSERT_GE(start, 0.0);
    plugin->display.crestDb = 12.02f;
    float last = ui.meterSmoothing.meterCrestDb;
    double lastStep = start;
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ui.osmesaFrameStep();
        EXPECT_GT(ui.meterSmoothing.lastStepTime, lastStep) << "frame " << i << " stepped at its time";
        EXPECT_GT(ui.meterSmoothing.meterCrestDb, last) << "frame " << i << " moved the meter on";
        last = ui.meterSmoothing.meterCrestDb;
        lastStep = ui.meterSmoothing.lastStepTime;
    }
    EXPECT_EQ(ui.frameCounts.drawn.load(), drawn) << "the picture did not change";
    const double periods = (lastStep - start) / kMeterStepPeriod;
    EXPECT_NEAR(ui.meterSmoothing.meterCrestDb, 12.02 - 0.02 * std::pow(0.9983, periods), 5e-6);
}

// Every event of the window that can change what is shown asks for a frame, drawn whole at the next
// pass even when the views are the same.
TEST_P(FrameRedraw, EventsOfTheWindowAskForAWholeFrame) {
    ui.uiScale = GetParam();
    PuglWorld* world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS | PUGL_WORLD_HEADLESS);
    ASSERT_NE(world, nullptr);
    PuglView* view = puglNewView(world);
    ASSERT_NE(view, nullptr);
    puglSetHandle(view, &ui);
    const PuglEventType types[] = {PUGL_EXPOSE,      PUGL_CONFIGURE,   PUGL_BUTTON_PRESS, PUGL_BUTTON_RELEASE,
                                   PUGL_MOTION,      PUGL_POINTER_OUT, PUGL_SCROLL,       PUGL_KEY_PRESS,
                                   PUGL_KEY_RELEASE, PUGL_TEXT};
    ui.osmesaFrameStep();
    for (const PuglEventType type : types) {
        SCOPED_TRACE(static_cast<int>(type));
        // Settled: a pass draws nothing.
        std::uint64_t drawn = ui.frameCounts.drawn.load();
        ui.osmesaFrameStep();
        ASSERT_EQ(ui.frameCounts.drawn.load(), drawn);
        // An event far from every control (the pointer over the plot's empty corner).
        PuglEvent event{};
        event.type = type;
        if (type == PUGL_BUTTON_PRESS || type == PUGL_BUTTON_RELEASE) {
            event.button.x = 30.0 * GetParam();
            event.button.y = 140.0 * GetParam();
            event.button.button = 3;
        } else if (type == PUGL_MOTION) {
            event.motion.x = 30.0 * GetParam();
            event.motion.y = 140.0 * GetParam();
        } else if (type == PUGL_SCROLL) {
            event.scroll.x = 30.0 * GetParam();
            event.scroll.y = 140.0 * GetParam();
        }
        EXPECT_EQ(TavixUI_onEvent(view, &event), PUGL_SUCCESS);
        ui.gripResizing = true; // a release ends the grip drag that holds the offscreen editor's scale
        drawn = ui.frameCounts.drawn.load();
        const std::uint64_t inParts = ui.frameCounts.drawnInParts.load();
        ui.osmesaFrameStep();
        EXPECT_EQ(ui.frameCounts.drawn.load(), drawn + 1) << "the event brings a frame";
        EXPECT_EQ(ui.frameCounts.drawnInParts.load(), inParts) << "drawn whole";
    }
    puglFreeView(view);
    puglFreeWorld(world);
}

TEST_P(FrameRedraw, AFrameDrawnInPartsShowsWhatTheWholeFrameShows) {
    ui.uiScale = GetParam();
    ui.osmesaFrameStep();
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"a meter",
         [&] {
             holdMeters({-6.0f, -20.0f, -3.0f, -18.0f}, 12.0f);
         }},
        {"the crest meter creeping beyond the tolerance",
         [&] {
             holdMeters({-6.0f, -20.0f, -3.0f, -18.0f}, 12.2f);
         }},
        {"a peer moving", [&] { movePeer(1, 3000.0f, -16.0f); }},
        {"the own dot moving",
         [&] {
             plugin->display.centroidHz = 900.0f;
             plugin->display.rmsDb = -20.0f;
             for (int i = 0; i < 8; ++i)
                 ui.pollAndSyncSHM();
         }},
        {"a corrections bar", [&] { plugin->display.gainDb = -1.2f; }},
        {"a column hovered", [&] { ui.hoverId = kControlColumn0 + 3; }},
        {"a legend chip hovered",
         [&] {
             ui.hoverId = kControlNone;
             ui.pointerInside = true;
             ui.mouseX = 340.0f;
             ui.mouseY = 470.0f;
         }},
        {"the pointer gone", [&] { ui.pointerInside = false; }},
        {"a tab hovered", [&] { ui.hoverId = kControlViewTab0 + kViewGraph; }},
        {"the grip hovered", [&] { ui.hoverId = kControlResizeGrip; }},
        {"bypassed", [&] { plugin->set(kBypass, 1.0); }},
        {"Link Params on", [&] { plugin->set(kLinkParams, 1.0); }},
        {"the crest factor below the Crest column's threshold",
         [&] {
             holdMeters({-6.0f, -20.0f, -3.0f, -18.0f}, 5.0f);
         }},
        {"the link-slot menu open", [&] { ui.dialogs.slotMenuOpen = true; }},
        {"and closed", [&] { ui.dialogs.slotMenuOpen = false; }},
        {"the Spectrum view",
         [&] {
             ui.viewMode = kViewSpectrum;
             plugin->analyzer->prepare(48000.0);
             analyzer_test::feedSweep(*plugin->rings, *plugin->analyzer, 3 * SpectralAnalyzer::kHistoryRows);
         }},
        {"the Waterfall view", [&] { ui.viewMode = kViewWaterfall; }},
        {"the Graph view, with scales of its own", [&] { ui.viewMode = kViewGraph; }},
        {"the Balance view", [&] { ui.viewMode = kViewBalance; }},
        {"None", [&] { ui.viewMode = kViewNone; }},
        {"Boids again", [&] { ui.viewMode = kViewBoids; }},
        {"the subtitle", [&] { ui.showMakerSubtitle = true; }},
    };
    for (const Change& change : changes) {
        change.make();
        expectPartsShowTheWholeFrame(change.what);
    }
    EXPECT_GE(ui.frameCounts.drawnInParts.load(), 10u) << "most changes are drawn in parts";
}

INSTANTIATE_TEST_SUITE_P(Scales, FrameRedraw, ::testing::Values(1.0f, 1.5f));

// ---------------------------------------------------------------------------------------------------
// The parts of a frame

PeerTrail trailAt(std::uint64_t token, float hz, float db) {
    PeerTrail trail;
    trail.ownerToken = token;
    for (int i = 0; i < kTrailLength; ++i)
        appendToRing(trail.centroidHistory, trail.rmsDbHistory, trail.writeIndex, trail.count, hz, db);
    trail.r = 0.2f;
    return trail;
}

bool holds(CanvasRect r, float x, float y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

TEST(FrameParts, AMovingPeerAsksForItsOldAndNewPlaceOnly) {
    FeatureSpaceView drawn;
    drawn.visible = true;
    drawn.trailCount = 2;
    drawn.trails[0] = trailAt(1, 200.0f, -30.0f);
    drawn.trails[1] = trailAt(2, 5000.0f, -10.0f);
    std::snprintf(drawn.trailNames[0], kPeerNameSize, "Bass");
    drawn.hasOwn = true;
    drawn.own.centroidHz = 1000.0f;
    drawn.own.rmsDb = -20.0f;
    FeatureSpaceView next = drawn;
    CanvasRect rects[8];
    EXPECT_EQ(featureSpaceDamage(drawn, next, kPlotRect, 0.25f, rects, 8), 0) << "nothing changed";

    // The first peer moves on by a point: its trail, dot, hover ring and name, then and now.
    appendToRing(next.trails[0].centroidHistory, next.trails[0].rmsDbHistory, next.trails[0].writeIndex,
                 next.trails[0].count, 300.0f, -24.0f);
    ASSERT_EQ(featureSpaceDamage(drawn, next, kPlotRect, 0.25f, rects, 8), 1);
    for (const auto& [hz, db] : {std::pair{200.0f, -30.0f}, {300.0f, -24.0f}}) {
        const float x = featureSpaceX(hz, kPlotRect), y = featureSpaceY(db, kPlotRect);
        EXPECT_TRUE(holds(rects[0], x - 13.0f, y - 13.0f) && holds(rects[0], x + 13.0f, y + 13.0f));
        EXPECT_TRUE(holds(rects[0], x + 9.0f + 30.0f, y - 9.0f)) << "the name";
    }
    EXPECT_FALSE(holds(rects[0], featureSpaceX(5000.0f, kPlotRect), featureSpaceY(-10.0f, kPlotRect)));
    EXPECT_FALSE(holds(rects[0], featureSpaceX(1000.0f, kPlotRect), featureSpaceY(-20.0f, kPlotRect)));
    EXPECT_LT(rects[0].w * rects[0].h, 0.1f * kPlotWidth * kPlotHeight) << "a small part of the plot";

    // A creep within the tolerance is no change; the own dot's move asks for its glow's room.
    FeatureSpaceView creep = drawn;
    creep.own.rmsDb = -20.01f;
    EXPECT_EQ(featureSpaceDamage(drawn, creep, kPlotRect, 0.25f, rects, 8), 0);
    creep.own.rmsDb = -22.0f;
    ASSERT_EQ(featureSpaceDamage(drawn, creep, kPlotRect, 0.25f, rects, 8), 1);
    const float ox = featureSpaceX(1000.0f, kPlotRect);
    EXPECT_TRUE(holds(rects[0], ox - 18.0f, featureSpaceY(-20.0f, kPlotRect) - 18.0f));
    EXPECT_TRUE(holds(rects[0], ox + 18.0f, featureSpaceY(-22.0f, kPlotRect) + 18.0f));

    // Another set of peers, or the flock hidden: the whole area.
    FeatureSpaceView fewer = drawn;
    fewer.trailCount = 1;
    EXPECT_EQ(featureSpaceDamage(drawn, fewer, kPlotRect, 0.25f, rects, 8), -1);
    FeatureSpaceView hidden = drawn;
    hidden.visible = false;
    EXPECT_EQ(featureSpaceDamage(drawn, hidden, kPlotRect, 0.25f, rects, 8), -1);
    EXPECT_EQ(featureSpaceDamage(drawn, next, kPlotRect, 0.25f, rects, 0), -1) << "no room for a part";
}

TEST(FrameParts, AMeterAsksForItsOwnPlaceAndADialogForTheWholeCanvas) {
    FrameViews drawn;
    drawn.meters.hasPlugin = true;
    drawn.meters.values = {-12.0f, -9.0f, -3.0f, 12.0f, -18.0f};
    FrameViews next = drawn;
    EXPECT_EQ(frameDamage(drawn, next, 0.25f).count, 0);
    EXPECT_TRUE(sameFramePicture(drawn, next, 0.25f));

    next.meters.values.meterCrestDb = 11.0f;
    FrameDamage damage = frameDamage(drawn, next, 0.25f);
    ASSERT_EQ(damage.count, 1);
    const CanvasRect crest = meterBounds(kMeterCrest, kCanvasWidth);
    EXPECT_FLOAT_EQ(damage.rects[0].x, crest.x);
    EXPECT_FLOAT_EQ(damage.rects[0].w, crest.w);
    EXPECT_LT(damage.rects[0].x, meterTrackX(kCanvasWidth, kMeterCrest));
    EXPECT_GT(damage.rects[0].x + damage.rects[0].w,
              meterTrackX(kCanvasWidth, kMeterCrest) + meterTrackWidth(kCanvasWidth));
    EXPECT_FALSE(sameFramePicture(drawn, next, 0.25f));

    // Two meters and the grip: three parts; the link-slot menu opening: one, the whole canvas.
    next.meters.values.meterInDb = -3.0f;
    next.grip.hovered = true;
    EXPECT_EQ(frameDamage(drawn, next, 0.25f).count, 3);
    next.dialogs.slotMenu.open = true;
    damage = frameDamage(drawn, next, 0.25f);
    ASSERT_EQ(damage.count, 1);
    EXPECT_FLOAT_EQ(damage.rects[0].w, kCanvasWidth);
    EXPECT_FLOAT_EQ(damage.rects[0].h, kCanvasHeight);
}

} // namespace
