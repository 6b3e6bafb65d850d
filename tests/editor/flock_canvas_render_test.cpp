// The main view with a group of 15 peers, drawn by the editor's software renderer offscreen (Mesa's
// OSMesa, no display) at scale 1.0 and 1.5: peers published in a private registry and read by the
// editor's own poll, trails filled, a legend chip under the pointer. Each frame is written as a PNG
// beside the test's output and probed at a few known places.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/feature_space.h"
#include "editor/peer_legend.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "flock/flock_registry.h"
#include "offscreen_editor.h"
#include "peer_slots.h"
#include "platform/nanovg/osmesa_context.h" // the leak checker's settings for Mesa
#include "platform/nanovg/png_writer.h"
#include "support/test_registry.h"

using editor_test::FakePlugin;
using editor_test::PeerSpec;
using editor_test::writePeer;

namespace {

constexpr int kPeers = 15;
constexpr int kHoveredChip = 2;
constexpr int kLastPeer = kPeers - 1; // drawn last: nothing lies over its dot

struct Rgb {
    int r, g, b;
};

// Where peer p is at poll n: spread over the axes, each circling slowly.
struct Position {
    float hz, db;
};
Position peerPosition(int p, int n) {
    const float phase = 0.05f * static_cast<float>(n) + 0.7f * static_cast<float>(p);
    return {80.0f * std::pow(1.45f, static_cast<float>(p)) * std::exp2(0.25f * std::sin(phase)),
            -48.0f + 2.6f * static_cast<float>(p) + 3.0f * std::cos(phase)};
}

class FlockCanvasRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin.shm.isOpen());
        ASSERT_TRUE(editor.ok) << "libosmesa6 and a font are needed";
        ui.plugin = &plugin;
    }
    void TearDown() override { ui.plugin = nullptr; }

    // Publishes every peer at its position of poll n, with its corrections, and polls.
    void publishAndPoll(int n) {
        tavix::FlockRegistry& reg = *plugin.shm.registry();
        for (int p = 0, slot = 0; p < kPeers; ++slot) {
            if (slot == plugin.shm.slot()) continue;
            const Position at = peerPosition(p, n);
            PeerSpec spec;
            spec.token = 0x500u + static_cast<std::uint64_t>(p);
            spec.name = names[p];
            writePeer(reg, slot, spec);
            tavix::PeerRecord record;
            record.centroidHz = at.hz;
            record.rmsDb = at.db;
            record.tiltDb = -2.0f + 0.3f * static_cast<float>(p);
            record.gainDb = 0.1f * static_cast<float>(p) - 0.7f;
            record.pan = -0.9f + 0.12f * static_cast<float>(p);
            record.transientDb = 3.0f - 0.4f * static_cast<float>(p);
            tavix::seqGuardedWrite(reg.slots[slot], record);
            ++p;
        }
        plugin.display.centroidHz = 700.0f * std::exp2(0.3f * std::sin(0.04f * static_cast<float>(n)));
        plugin.display.rmsDb = -14.0f + 2.0f * std::cos(0.04f * static_cast<float>(n));
        ui.pollAndSyncSHM();
    }

    // The colour the registry sync gave the trail of the peer with `token` (black when it has none).
    Rgb trailRgb(std::uint64_t token) const {
        for (int t = 0; t < ui.sync.trailCount; ++t)
            if (ui.sync.trails[t].ownerToken == token)
                return {trailChannel(ui.sync.trails[t].r), trailChannel(ui.sync.trails[t].g),
                        trailChannel(ui.sync.trails[t].b)};
        return {0, 0, 0};
    }

    // A pixel of the software buffer at canvas position (x, y) for the current scale.
    Rgb at(float x, float y) const {
        const auto p = editor.at(static_cast<int>(x * ui.uiScale), static_cast<int>(y * ui.uiScale));
        return {p.r, p.g, p.b};
    }

    void writePng(const std::string& file) const {
        nvgtest::writePngFile(file, ui.osmesaWidth, ui.osmesaHeight, editor.topDownPixels());
    }

    tavix::test::TestRegistry registry;
    FakePlugin plugin;
    editor_test::OffscreenEditor editor;
    TavixUI& ui = editor.ui;
    const char* names[kPeers] = {"Kick",   "Bass",  "Snare",      "Toms",      "Keys",
                                 "Guitar", "Pad",   "Lead vocal", "Harmony",   "Strings",
                                 "Brass",  "Organ", "Overheads",  "Room mics", "A very long instance name"};
};

void expectNear(Rgb got, Rgb want, int tolerance, const char* what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

// Legend dots as drawn: each far from the own dot's orange (255, 140, 0), and no colour on more than
// `most` of them (colours within a few levels are one).
void expectOwnColours(const std::vector<Rgb>& dots, int most) {
    auto far = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 40;
    };
    for (std::size_t i = 0; i < dots.size(); ++i) {
        EXPECT_TRUE(far(dots[i], {255, 140, 0})) << "dot " << i << " is the own orange";
        int alike = 0;
        for (const Rgb& other : dots)
            alike += !far(dots[i], other);
        EXPECT_LE(alike, most) << "dot " << i << ": " << dots[i].r << ", " << dots[i].g << ", " << dots[i].b;
    }
}

TEST_F(FlockCanvasRender, MainViewWithFifteenPeersAtScaleOneAndOneAndAHalf) {
    plugin.set(kLinkParams, 1.0);
    plugin.display.crestDb = 9.4f;
    // The crest meter at rest on it: the meters move by the clock, and the frames' times are not fixed.
    ui.meterSmoothing.meterCrestDb = plugin.display.crestDb;
    constexpr int kPolls = 2 * kTrailLength + 6;
    for (int n = 0; n < kPolls; ++n)
        publishAndPoll(n);
    ASSERT_EQ(ui.sync.peerCount, kPeers);
    ASSERT_EQ(ui.sync.trailCount, kPeers);
    EXPECT_EQ(ui.sync.trails[0].count, kTrailLength);

    // The pointer on the third chip of the legend's first row (five chips 112 wide per row).
    const float chipX = kLegendLeft + static_cast<float>(kHoveredChip) * (kLegendMaxChipWidth + kLegendGap);
    ui.pointerInside = true;
    ui.mouseX = chipX + 50.0f;
    ui.mouseY = kLegendTop + 10.0f;
    const std::uint64_t hoveredToken = 0x500u + kHoveredChip;
    const std::uint64_t lastToken = 0x500u + kLastPeer;
    const Position last = peerPosition(kLastPeer, kPolls - 1); // the last history step

    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        ui.initialSizeApplied = true;
        ui.gripResizing = true; // no window tells the scale here
        ui.uiScale = scale;
        ui.osmesaFrameStep();
        ASSERT_EQ(ui.osmesaWidth, static_cast<int>(960 * scale));
        EXPECT_EQ(ui.hoveredPeerId, hoveredToken);
        char file[64];
        std::snprintf(file, sizeof file, "flock_canvas_%.1f.png", static_cast<double>(scale));
        writePng(file);

        // The own dot, and a peer's dot in its trail colour.
        const EngineDisplay own = plugin.display;
        expectNear(at(featureSpaceX(own.centroidHz, kPlotRect), featureSpaceY(own.rmsDb, kPlotRect)),
                   {255, 140, 0}, 3, "own dot");
        // With Link Params on, the columns' link glow (orange at alpha 24) lies over the whole plot.
        const Rgb dot = trailRgb(lastToken);
        const auto glowed = [](int c, int glow) { return (c * (255 - 24) + glow * 24 + 127) / 255; };
        expectNear(at(featureSpaceX(last.hz, kPlotRect), featureSpaceY(last.db, kPlotRect)),
                   {glowed(dot.r, 255), glowed(dot.g, 140), glowed(dot.b, 0)}, 3, "peer's dot");
        // Legend: the hovered chip, a plain one and the hovered chip's dot.
        expectNear(at(chipX + 60.0f, kLegendTop + 1.2f), {53, 53, 72}, 2, "hovered chip");
        expectNear(at(kLegendLeft + 60.0f, kLegendTop + 1.2f), {42, 42, 60}, 2, "plain chip");
        expectNear(at(chipX + 11.0f, kLegendTop + 11.0f), trailRgb(hoveredToken), 3, "chip dot");
        // Local controls: Pin Center off, Link Params on.
        expectNear(at(22.0f, 463.0f), {42, 42, 60}, 2, "Pin Center");
        expectNear(at(226.0f, 463.0f), {255, 140, 0}, 2, "Link Params");
        // Corrections of the hovered peer: the accent bar in its colour, its EQ bar (-1.4 dB of 4:
        // leftwards from the centre) over the track.
        expectNear(at(17.2f, 514.0f), trailRgb(hoveredToken), 3, "accent bar");
        const float eqLeft = 147.0f - 85.0f * 1.4f / 4.0f;
        const Rgb eq = at(eqLeft + 10.0f, 496.0f);
        expectNear(eq, {216, 77, 80}, 4, "EQ bar");
        expectNear(at(eqLeft - 10.0f, 496.0f), {42, 42, 60}, 2, "EQ track beyond the bar");

        // The legend's fifteen dots (five chips 112 wide in each of three rows): every colour of the
        // palette, none more than twice, none the own dot's orange.
        std::vector<Rgb> dots;
        for (int chip = 0; chip < kPeers; ++chip)
            dots.push_back(
                at(kLegendLeft + static_cast<float>(chip % 5) * (kLegendMaxChipWidth + kLegendGap) + 11.0f,
                   kLegendTop + 26.0f * static_cast<float>(chip / 5) + 11.0f));
        expectOwnColours(dots, 2);
    }
}

// Three instances of one process, whose owner tokens once gave two of them one colour: the legend and
// the plot show three colours, none the own orange. Written as flock_canvas_three_peers.png.
TEST_F(FlockCanvasRender, ThreePeersOfOneProcessInColoursOfTheirOwn) {
    const char* threeNames[] = {"Kick", "Bass", "Vocals"};
    const std::uint64_t tokens[] = {0x45a7c3a0e2b0u, 0x45a7c3a2bb50u, 0x45a7c3a66c90u};
    const Position positions[] = {{90.0f, -20.0f}, {180.0f, -26.0f}, {2400.0f, -17.0f}};
    tavix::FlockRegistry& reg = *plugin.shm.registry();
    for (int n = 0; n < 2 * kTrailLength; ++n) {
        for (int p = 0; p < 3; ++p) {
            PeerSpec spec;
            spec.token = tokens[p];
            spec.name = threeNames[p];
            spec.centroidHz =
                positions[p].hz * std::exp2(0.2f * std::sin(0.07f * static_cast<float>(n + 9 * p)));
            spec.rmsDb = positions[p].db + 2.0f * std::cos(0.07f * static_cast<float>(n + 9 * p));
            writePeer(reg, p + 1, spec);
        }
        ui.pollAndSyncSHM();
    }
    ASSERT_EQ(ui.sync.trailCount, 3);
    ui.osmesaFrameStep();
    writePng("flock_canvas_three_peers.png");
    std::vector<Rgb> dots;
    for (int chip = 0; chip < 3; ++chip)
        dots.push_back(at(kLegendLeft + static_cast<float>(chip) * (kLegendMaxChipWidth + kLegendGap) + 11.0f,
                          kLegendTop + 11.0f));
    expectOwnColours(dots, 1);
    for (int p = 0; p < 3; ++p)
        expectNear(dots[static_cast<std::size_t>(p)], trailRgb(tokens[p]), 3, threeNames[p]);
}

} // namespace
