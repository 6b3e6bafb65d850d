// The flock canvas on the recording back end: the peer legend's layout, hover and chips, the feature
// space's mappings and drawing, the local controls and the corrections panel, values from outside
// (not finite, absurd) drawn as absent, and scissors that end with the text they clip.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/editor_frame.h"
#include "editor/feature_space.h"
#include "editor/local_controls.h"
#include "editor/peer_legend.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "fake_plugin.h"
#include "platform/nanovg/nanovg_recording.h"
#include "platform/os/fonts.h"

using editor_test::FakePlugin;

namespace {

// Used to feed values that are not numbers, or are unbounded, into the drawing and formatting
// functions.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An axis-aligned box: (x0, y0) is the smaller corner and (x1, y1) the larger.
struct Box {
    float x0, y0, x1, y1;
};

// The box of a fill's or stroke's points, or of a text's laid-out bounds (in frame units while no
// transform is set).
Box boxOf(const NVGrecordedOp& op) {
    if (op.kind == NVGrecordedKind::Text) return {op.bounds[0], op.bounds[1], op.bounds[2], op.bounds[3]};
    // Starts inverted, so the first point sets every edge. An op without points keeps the inverted
    // box, which overlaps nothing.
    Box b{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const NVGrecordedContour& c : op.contours) {
        for (const NVGrecordedPoint& p : c.points) {
            b.x0 = std::min(b.x0, p.x), b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x), b.y1 = std::max(b.y1, p.y);
        }
    }
    return b;
}

bool isColor(NVGcolor c, int r, int g, int b, int a = 255) {
    // Compares a 0..1 channel with an 8-bit level within 0.6/255. Exactly one level matches: 140
    // accepts 140/255 but rejects 141/255.
    auto near = [](float v, int want) {
        return std::fabs(v - static_cast<float>(want) / 255.0f) < 0.6f / 255.0f;
    };
    return near(c.r, r) && near(c.g, g) && near(c.b, b) && near(c.a, a);
}

// For colours that are not whole 8-bit levels, such as palette entries, which need a near-exact
// float match.
bool isColorF(NVGcolor c, float r, float g, float b, float a = 1.0f) {
    return std::fabs(c.r - r) < 1e-4f && std::fabs(c.g - g) < 1e-4f && std::fabs(c.b - b) < 1e-4f &&
           std::fabs(c.a - a) < 1e-4f;
}

NVGcolor colorOf(const NVGrecordedOp& op) {
    // For a solid fill or stroke, nanovg sets inner and outer colour alike. For the own dot's glow
    // gradient, this is its inner colour.
    return op.paint.innerColor;
}

// One op as a line of text, to compare whole drawings.
std::string describe(const NVGrecordedOp& op) {
    const Box b = boxOf(op);
    const NVGcolor c = colorOf(op);
    char line[256];
    // Every field is printed to two decimals. Two drawings compare equal line by line only when
    // each op matches in kind, colour, box, width and text.
    std::snprintf(line, sizeof line, "%d %.2f,%.2f,%.2f,%.2f box %.2f %.2f %.2f %.2f w %.2f '%s'",
                  static_cast<int>(op.kind), c.r, c.g, c.b, c.a, b.x0, b.y0, b.x1, b.y1, op.strokeWidth,
                  op.text.c_str());
    return line;
}

// A recording context with the editor's font, one 960 x 600 frame at a time.
class Recorder {
public:
    Recorder() {
        // Opens a recording context, loads the platform's sans font, and starts a frame, so
        // drawing can follow construction directly.
        vg = nvgCreateRecording();
        font = nvgCreateFont(vg, "sans", platform::sansFontFile().c_str());
        begin();
    }
    ~Recorder() { nvgDeleteRecording(vg); }
    // Copying would let two Recorders delete one context.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Each frame is 960 x 600 at pixel ratio 1, matching kCanvasWidth by kCanvasHeight.
    void begin() { nvgBeginFrame(vg, kCanvasWidth, kCanvasHeight, 1.0f); }
    const std::vector<NVGrecordedOp>& ops() const { return nvgRecordedFrame(vg).ops; }
    std::vector<const NVGrecordedOp*> ofKind(NVGrecordedKind kind) const {
        std::vector<const NVGrecordedOp*> out;
        for (const NVGrecordedOp& op : ops())
            if (op.kind == kind) out.push_back(&op);
        return out;
    }
    // Returns the first text op with exactly this string, or null when none was drawn.
    const NVGrecordedOp* text(const std::string& s) const {
        for (const NVGrecordedOp& op : ops())
            if (op.kind == NVGrecordedKind::Text && op.text == s) return &op;
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const NVGrecordedOp& op : ops())
            if (op.kind == NVGrecordedKind::Text) out.push_back(op.text);
        return out;
    }
    std::vector<std::string> described() const {
        std::vector<std::string> out;
        for (const NVGrecordedOp& op : ops())
            out.push_back(describe(op));
        return out;
    }
    // Draws a probe (a small fill) and answers whether a scissor still clipped it.
    bool scissorLeftOver() {
        // The probe is appended to the frame, so ops() grows by one. Call this only after every op
        // count and ops().back() check it would change.
        nvgBeginPath(vg);
        nvgRect(vg, 0.0f, 0.0f, 1.0f, 1.0f);
        nvgFillColor(vg, nvgRGB(1, 2, 3));
        nvgFill(vg);
        // The probe is the newest op, so its scissor is whatever clip was still set when drawing
        // ended.
        const bool active = ops().back().scissor.active;
        return active;
    }

    NVGcontext* vg;
    int font;
};

// Peers with tokens 1..n, named "P1".., in group 0.
void setPeers(RegistrySyncState& sync, int n) {
    // Each listed peer is reset first, so fields from an earlier call do not survive. Slots at or
    // beyond n are left as they were. Tokens start at 1 because a token of 0 marks an empty slot.
    sync.peerCount = n;
    for (int i = 0; i < n; ++i) {
        sync.peers[i] = PeerSnapshot{};
        sync.peers[i].ownerToken = static_cast<std::uint64_t>(i + 1);
        // Bounded by the name buffer; names stay terminated.
        std::snprintf(sync.peers[i].name, sizeof sync.peers[i].name, "P%d", i + 1);
    }
}

// The palette colour that the tests give the trail of a peer.
PeerColor trailColour(std::uint64_t token) {
    // The token modulo kPeerColors picks the palette entry, so two tokens that differ by
    // kPeerColors share a colour.
    return peerColor(static_cast<int>(token % kPeerColors));
}

// A trail of `points` positions ending at (hz, db), in a palette colour as the registry sync gives.
PeerTrail trailOf(std::uint64_t token, int points, float hz, float db) {
    PeerTrail t;
    t.ownerToken = token;
    t.colorEntry = static_cast<int>(token % kPeerColors);
    const PeerColor c = trailColour(token);
    t.r = c.r, t.g = c.g, t.b = c.b;
    for (int i = 0; i < points; ++i) {
        // `back` counts the steps before the newest point. Points go in oldest first: for 3 points
        // ending at (300 Hz, -12 dB) they are (250, -14), (272.73, -13) and (300, -12).
        const float back = static_cast<float>(points - 1 - i);
        appendToRing(t.centroidHistory, t.rmsDbHistory, t.writeIndex, t.count, hz / (1.0f + 0.1f * back),
                     db - back);
    }
    return t;
}

// ---------------------------------------------------------------------------------------------------
// Peer legend

struct LegendLayoutCase {
    // The expected layout for a peer count: chips per row, number of rows and chip width.
    int peers;
    int perRow;
    int rows;
    float chipWidth;
};

TEST(PeerLegend, LaysOutOneToSixteenPeersInUpToThreeRows) {
    // The widths follow from 612 units of room from x 332, ending at 944, with gaps of 8. Six
    // chips give 6 x 95.333 + 5 x 8 = 612, and seven give 80.571. Eight peers are expected as two
    // rows of four at the full 112.
    const LegendLayoutCase cases[] = {
        {1, 1, 1, 112.0f}, {2, 2, 1, 112.0f},      {6, 6, 1, 95.333333f}, {7, 7, 1, 80.571426f},
        {8, 4, 2, 112.0f}, {13, 7, 2, 80.571426f}, {15, 5, 3, 112.0f},    {16, 6, 3, 95.333333f},
    };
    for (const LegendLayoutCase& c : cases) {
        SCOPED_TRACE(c.peers);
        RegistrySyncState sync;
        setPeers(sync, c.peers);
        FlockLegendEntry entries[kMaxPeers];
        int overflow = -1;
        ASSERT_EQ(layoutFlockLegend(sync, kCanvasWidth, entries, kMaxPeers, overflow), c.peers);
        EXPECT_EQ(overflow, 0);
        for (int j = 0; j < c.peers; ++j) {
            const FlockLegendEntry& e = entries[j];
            EXPECT_EQ(e.ownerToken, static_cast<std::uint64_t>(j + 1));
            // Column j % perRow and row j / perRow. With 8 peers, j = 7 is column 3 of row 1: x =
            // 332 + 3 x 120 = 692, y = 462 + 26 = 488.
            EXPECT_NEAR(e.x, 332.0f + static_cast<float>(j % c.perRow) * (c.chipWidth + 8.0f), 1e-3f);
            EXPECT_FLOAT_EQ(e.y, 462.0f + 26.0f * static_cast<float>(j / c.perRow));
            EXPECT_NEAR(e.w, c.chipWidth, 1e-3f);
            EXPECT_FLOAT_EQ(e.h, 22.0f);
        }
        // The last chip's row proves the row count, not just each chip's formula.
        EXPECT_FLOAT_EQ(entries[c.peers - 1].y, 462.0f + 26.0f * static_cast<float>(c.rows - 1));
        // Every chip stays inside the canvas.
        EXPECT_LE(entries[c.peers - 1].x + entries[c.peers - 1].w, kCanvasWidth);
    }
}

TEST(PeerLegend, ChipsTakeTrailColoursNamesAndSkipEmptySlots) {
    RegistrySyncState sync;
    setPeers(sync, 4);
    // Slot 1 is left out, so its token 3 peer becomes entry 1 and the long name becomes entry 2.
    sync.peers[1].ownerToken = 0; // not a peer
    sync.peers[2].name[0] = '\0';
    std::memset(sync.peers[3].name, 'x', kPeerNameSize - 1);
    sync.peers[3].name[kPeerNameSize - 1] = '\0';
    // Only token 3 has a trail. Entry 0 (token 1) has none and gets the plain colour (0.8, 0.8,
    // 0.9).
    sync.trails[0] = trailOf(3, 1, 500.0f, -20.0f);
    sync.trailCount = 1;
    // A trail beyond trailCount does not count.
    sync.trails[1] = trailOf(1, 1, 500.0f, -20.0f);

    FlockLegendEntry entries[kMaxPeers];
    int overflow = 0;
    ASSERT_EQ(layoutFlockLegend(sync, kCanvasWidth, entries, kMaxPeers, overflow), 3);
    EXPECT_EQ(entries[0].ownerToken, 1u);
    EXPECT_STREQ(entries[0].label, "P1");
    EXPECT_FLOAT_EQ(entries[0].r, 0.8f);
    EXPECT_FLOAT_EQ(entries[0].g, 0.8f);
    EXPECT_FLOAT_EQ(entries[0].b, 0.9f);
    EXPECT_EQ(entries[1].ownerToken, 3u);
    // An empty name is shown as "peer".
    EXPECT_STREQ(entries[1].label, "peer");
    EXPECT_FLOAT_EQ(entries[1].r, trailColour(3).r);
    // A name filling the buffer is kept whole, all kPeerNameSize - 1 characters.
    EXPECT_EQ(std::strlen(entries[2].label), static_cast<std::size_t>(kPeerNameSize - 1));
    // The third chip of the row: 332 + 2 x (112 + 8).
    EXPECT_FLOAT_EQ(entries[2].x, 332.0f + 2.0f * 120.0f);

    // No peers, no array, no room.
    RegistrySyncState none;
    // Each of these answers 0 before touching `entries`. The overflow check after the last call
    // shows no room means no overflow, not all peers overflowing.
    EXPECT_EQ(layoutFlockLegend(none, kCanvasWidth, entries, kMaxPeers, overflow), 0);
    EXPECT_EQ(layoutFlockLegend(sync, kCanvasWidth, nullptr, kMaxPeers, overflow), 0);
    EXPECT_EQ(layoutFlockLegend(sync, kCanvasWidth, entries, 0, overflow), 0);
    EXPECT_EQ(overflow, 0);
    // A damaged count reads no further than the table.
    sync.peerCount = 1000;
    // peerCount far past the table may yield no more than kMaxPeers entries.
    EXPECT_LE(layoutFlockLegend(sync, kCanvasWidth, entries, kMaxPeers, overflow), kMaxPeers);
}

TEST(PeerLegend, PeersBeyondTheArrayOrTheThirdRowOverflow) {
    RegistrySyncState sync;
    setPeers(sync, 5);
    FlockLegendEntry entries[kMaxPeers];
    int overflow = 0;
    // Room for 2 of 5 peers: the other 3 are counted as overflow, not dropped silently.
    EXPECT_EQ(layoutFlockLegend(sync, kCanvasWidth, entries, 2, overflow), 2);
    EXPECT_EQ(overflow, 3);

    // A narrow canvas: one 76-unit chip per row, three rows, the fourth peer overflows.
    setPeers(sync, 4);
    // A 400-wide canvas leaves a chip of 76 with no room for a second one per row. Rows stop at
    // three, so peer 4 overflows.
    ASSERT_EQ(layoutFlockLegend(sync, 400.0f, entries, kMaxPeers, overflow), 3);
    EXPECT_EQ(overflow, 1);
    EXPECT_FLOAT_EQ(entries[2].x, 332.0f);
    // The third row: 462 + 2 x 26 = 514.
    EXPECT_FLOAT_EQ(entries[2].y, 462.0f + 52.0f);
    EXPECT_FLOAT_EQ(entries[2].w, 76.0f);

    // The count is drawn after the last chip.
    Recorder rec;
    LegendView view;
    view.count = layoutFlockLegend(sync, 400.0f, view.entries, kMaxPeers, view.overflow);
    drawFlockLegend(rec.vg, rec.font, view, kCanvasRect);
    const NVGrecordedOp* more = rec.text("+1");
    ASSERT_NE(more, nullptr);
    // The count follows the last chip on its row: 332 + 76 + the gap of 8 = 416. It sits at the
    // middle of the third row's 22-unit chip: 514 + 11.
    EXPECT_FLOAT_EQ(more->x, 332.0f + 76.0f + 8.0f);
    EXPECT_FLOAT_EQ(more->y, 514.0f + 11.0f);
    EXPECT_TRUE(isColor(colorOf(*more), 112, 112, 128));
    // The count text draws after the chips, so no label clip may still be set on it.
    EXPECT_FALSE(more->scissor.active);
}

TEST(PeerLegend, HoverIsTheChipUnderThePointerEdgesIncluded) {
    TavixUI ui;
    setPeers(ui.sync, 2); // chips (332, 462, 112, 22) and (452, 462, 112, 22)
    struct Case {
        float x, y;
        bool inside;
        ControlId dragId;
        std::uint64_t hovered;
    };
    // Chip 1 spans x 332..444 and y 462..484, edges included, as the first two cases show. x 448
    // lies in the 8-unit gap. y 461.9 is just above the row. A pointer outside the view or a drag
    // of another control hovers nothing.
    const Case cases[] = {
        {332.0f, 462.0f, true, kControlNone, 1},
        {444.0f, 484.0f, true, kControlNone, 1},
        {448.0f, 473.0f, true, kControlNone, 0},
        {452.0f, 473.0f, true, kControlNone, 2},
        {400.0f, 461.9f, true, kControlNone, 0},
        {400.0f, 473.0f, false, kControlNone, 0},
        {400.0f, 473.0f, true, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x << "," << c.y << " inside " << c.inside << " drag " << c.dragId);
        // Set to a value no case expects, so each resolve must write its answer rather than leave
        // it.
        ui.hoveredPeerId = 77;
        ui.mouseX = c.x;
        ui.mouseY = c.y;
        ui.pointerInside = c.inside;
        ui.dragId = c.dragId;
        resolvePeerHover(ui, kCanvasWidth);
        EXPECT_EQ(ui.hoveredPeerId, c.hovered);
    }
    // Without peers nothing is hovered and nothing drawn.
    ui.sync.peerCount = 0;
    ui.dragId = kControlNone;
    ui.pointerInside = true;
    resolvePeerHover(ui, kCanvasWidth);
    EXPECT_EQ(ui.hoveredPeerId, 0u);
    LegendView view;
    // Hover is resolved with no peers present, and the view built from it draws no op at all.
    buildLegendView(ui, view);
    Recorder rec;
    drawFlockLegend(rec.vg, rec.font, view, kCanvasRect);
    EXPECT_TRUE(rec.ops().empty());
}

TEST(PeerLegend, ChipsDrawBackgroundDotAndAClippedLabelThatEndsItsClip) {
    TavixUI ui;
    setPeers(ui.sync, 2);
    ui.sync.trails[0] = trailOf(2, 1, 500.0f, -20.0f);
    ui.sync.trailCount = 1;
    ui.hoveredPeerId = 2;
    LegendView view;
    buildLegendView(ui, view);
    Recorder rec;
    drawFlockLegend(rec.vg, rec.font, view, kCanvasRect);
    const auto& ops = rec.ops();
    // Three ops per chip, in the order background, dot, label; any extra op would shift the
    // indices below.
    ASSERT_EQ(ops.size(), 6u);
    for (int chip = 0; chip < 2; ++chip) {
        SCOPED_TRACE(chip);
        const bool hovered = chip == 1;
        // Chip 1 starts 120 to the right of chip 0: its width of 112 plus the gap of 8.
        const float x = 332.0f + 120.0f * static_cast<float>(chip);
        const NVGrecordedOp& back = ops[static_cast<std::size_t>(3 * chip)];
        const NVGrecordedOp& dot = ops[static_cast<std::size_t>(3 * chip + 1)];
        const NVGrecordedOp& label = ops[static_cast<std::size_t>(3 * chip + 2)];
        EXPECT_EQ(back.kind, NVGrecordedKind::Fill);
        EXPECT_TRUE(hovered ? isColor(colorOf(back), 53, 53, 72) : isColor(colorOf(back), 42, 42, 60));
        const Box b = boxOf(back);
        EXPECT_NEAR(b.x0, x, 0.01f);
        EXPECT_NEAR(b.x1, x + 112.0f, 0.01f);
        EXPECT_NEAR(b.y0, 462.0f, 0.01f);
        EXPECT_NEAR(b.y1, 484.0f, 0.01f);
        const Box d = boxOf(dot);
        EXPECT_NEAR((d.x0 + d.x1) / 2, x + 11.0f, 0.05f);
        EXPECT_NEAR((d.y0 + d.y1) / 2, 473.0f, 0.05f);
        EXPECT_NEAR(d.x1 - d.x0, 8.0f, 0.1f);
        // Only chip 1, token 2 with a trail, takes a palette colour. Token 1 has no trail and gets
        // the plain (0.8, 0.8, 0.9).
        EXPECT_TRUE(hovered ? isColorF(colorOf(dot), trailColour(2).r, trailColour(2).g, trailColour(2).b)
                            : isColorF(colorOf(dot), 0.8f, 0.8f, 0.9f));
        EXPECT_EQ(label.text, hovered ? "P2" : "P1");
        EXPECT_FLOAT_EQ(label.x, x + 20.0f);
        EXPECT_FLOAT_EQ(label.y, 473.0f);
        EXPECT_FLOAT_EQ(label.fontSize, 11.0f);
        EXPECT_EQ(label.align, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        EXPECT_TRUE(hovered ? isColor(colorOf(label), 232, 232, 240)
                            : isColor(colorOf(label), 154, 154, 170));
        float clip[4];
        ASSERT_TRUE(nvgRecordedScissorRect(label.scissor, clip));
        EXPECT_FLOAT_EQ(clip[0], x + 20.0f);
        EXPECT_FLOAT_EQ(clip[1], 462.0f);
        // The label's clip starts at the label, 20 into the chip, and is 86 wide. It ends 6 short
        // of the chip's right edge, at x + 106.
        EXPECT_FLOAT_EQ(clip[2], 86.0f);
        EXPECT_FLOAT_EQ(clip[3], 22.0f);
        EXPECT_FALSE(back.scissor.active);
        EXPECT_FALSE(dot.scissor.active) << "the previous chip's clip ended with its label";
    }
    EXPECT_FALSE(rec.scissorLeftOver());
}

// ---------------------------------------------------------------------------------------------------
// Feature space

TEST(FeatureSpace, MapsTheAxesEndsAndHoldsPointsBeyondThemToTheEdges) {
    const CanvasRect plot = kPlotRect;
    // The plot spans x 16..944 (928 wide) and y 84..444, so bottom is 444.
    const float bottom = plot.y + plot.h;
    struct XCase {
        float hz, x;
    };
    const XCase xs[] = {
        {20.0f, 16.0f}, {20000.0f, 944.0f}, {19.99f, 16.0f}, {20001.0f, 944.0f},  {1.0e9f, 944.0f},
        {0.0f, 16.0f},  {-5.0f, 16.0f},     {kNaN, 16.0f},   {1000.0f, 541.548f},
    };
    for (const XCase& c : xs) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(featureSpaceX(c.hz, plot), c.x, 0.01f);
    }
    struct YCase {
        float db, y;
    };
    const YCase ys[] = {
        {-60.0f, bottom}, {0.0f, 84.0f}, {-90.0f, bottom}, {6.0f, 84.0f}, {-30.0f, 264.0f}, {kNaN, bottom},
    };
    for (const YCase& c : ys) {
        SCOPED_TRACE(c.db);
        EXPECT_NEAR(featureSpaceY(c.db, plot), c.y, 0.001f);
    }

    const char* labels[] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
    for (int i = 0; i < 10; ++i) {
        char out[16];
        ASSERT_TRUE(frequencyTickLabel(out, kFeatureXTicks[i]));
        EXPECT_STREQ(out, labels[i]);
    }
    // Starts non-empty, to show a failed label clears the buffer.
    char out[16] = "x";
    EXPECT_FALSE(frequencyTickLabel(out, kInf));
    EXPECT_STREQ(out, "");

    // The crest colour: red strictly below 8 dB.
    EXPECT_TRUE(isColor(crestTextColor(7.95f), 255, 85, 85, 208));
    EXPECT_TRUE(isColor(crestTextColor(8.0f), 224, 224, 232, 176));
    EXPECT_TRUE(isColor(crestTextColor(-3.0f), 255, 85, 85, 208));
    EXPECT_TRUE(isColor(crestTextColor(30.0f), 224, 224, 232, 176));
    // Scales 0..1 to 0..255 and drops the fraction: 0.5 x 255 = 127.5 gives 127. Values above 1
    // stay at 255, and NaN gives 0.
    EXPECT_EQ(trailChannel(0.5f), 127) << "truncated, not rounded";
    EXPECT_EQ(trailChannel(1.0f), 255);
    EXPECT_EQ(trailChannel(kNaN), 0);
    EXPECT_EQ(trailChannel(7.0f), 255);
}

TEST(FeatureSpace, TrailsLeaveOutOnlyPointsTheirLinePassesWithinAQuarterUnit) {
    struct Case {
        std::vector<CanvasPoint> in;
        std::vector<CanvasPoint> out;
    };
    // Against the chord from (0, 0) to (20, 0), an offset of 0.2 is within the tolerance and
    // dropped, while 0.3 is kept. Points behind the chord's start are measured from that end: -0.2
    // goes and -1 stays. A loop whose chord has zero length keeps every corner.
    const Case cases[] = {
        {{}, {}},
        {{{1, 1}}, {{1, 1}}},
        {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}},
        // Collinear and nearly collinear points go; a corner stays.
        {{{0, 0}, {10, 0.2f}, {20, 0}, {30, 10}}, {{0, 0}, {20, 0}, {30, 10}}},
        {{{0, 0}, {10, 0.3f}, {20, 0}}, {{0, 0}, {10, 0.3f}, {20, 0}}},
        // A point that lies beyond an end of the chord is measured from that end.
        {{{0, 0}, {-0.2f, 0}, {20, 0}}, {{0, 0}, {20, 0}}},
        {{{0, 0}, {-1, 0}, {20, 0}}, {{0, 0}, {-1, 0}, {20, 0}}},
        // A loop back to the start keeps its far side.
        {{{0, 0}, {5, 5}, {10, 0}, {5, -5}, {0, 0}}, {{0, 0}, {5, 5}, {10, 0}, {5, -5}, {0, 0}}},
        // Repeated points collapse.
        {{{3, 3}, {3, 3}, {3, 3}, {3, 3}}, {{3, 3}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        // Large enough for a full trail; these cases hold at most five points.
        CanvasPoint out[kTrailLength];
        const int n = simplifyPolyline(c.in.data(), static_cast<int>(c.in.size()), kTrailTolerance, out);
        ASSERT_EQ(n, static_cast<int>(c.out.size()));
        for (int i = 0; i < n; ++i) {
            EXPECT_FLOAT_EQ(out[i].x, c.out[static_cast<std::size_t>(i)].x) << i;
            EXPECT_FLOAT_EQ(out[i].y, c.out[static_cast<std::size_t>(i)].y) << i;
        }
    }
    // Every left-out point of a full, wavering trail lies within the tolerance of the drawn line.
    CanvasPoint wave[kTrailLength], kept[kTrailLength];
    for (int i = 0; i < kTrailLength; ++i)
        wave[i] = {3.0f * static_cast<float>(i), 20.0f * std::sin(0.2f * static_cast<float>(i))};
    const int n = simplifyPolyline(wave, kTrailLength, kTrailTolerance, kept);
    EXPECT_LT(n, kTrailLength);
    for (const CanvasPoint& p : wave) {
        float best = FLT_MAX;
        // The distance to each kept segment uses the projection clamped to 0..1, so a point past a
        // segment's end is measured to that end. Fewer than two kept points would leave best at
        // FLT_MAX and fail.
        for (int k = 1; k < n; ++k) {
            const float dx = kept[k].x - kept[k - 1].x, dy = kept[k].y - kept[k - 1].y;
            const float t = std::clamp(
                ((p.x - kept[k - 1].x) * dx + (p.y - kept[k - 1].y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            best = std::min(best, std::hypot(p.x - kept[k - 1].x - t * dx, p.y - kept[k - 1].y - t * dy));
        }
        EXPECT_LE(best, kTrailTolerance + 1e-4f);
    }
}

FeatureSpaceView viewWithOwn(float hz, float db, float crest) {
    FeatureSpaceView view;
    view.visible = true;
    view.hasOwn = true;
    view.own.centroidHz = hz;
    view.own.rmsDb = db;
    view.own.crestDb = crest;
    return view;
}

TEST(FeatureSpace, DrawsGridTitlesAndTheDashedMedian) {
    Recorder rec;
    FeatureSpaceView view;
    view.visible = true;
    drawFeatureSpace(rec.vg, rec.font, view, kPlotRect);

    int vertical = 0, horizontal = 0;
    std::vector<const NVGrecordedOp*> dashes;
    for (const NVGrecordedOp* op : rec.ofKind(NVGrecordedKind::Stroke)) {
        if (isColor(colorOf(*op), 58, 58, 74, 128)) {
            EXPECT_FLOAT_EQ(op->strokeWidth, 1.0f);
            const Box b = boxOf(*op);
            // Ten vertical lines, one per frequency tick, span the plot's height. Six horizontal
            // ones, -60 to 0 in steps of 12, span its width.
            vertical += b.x0 == b.x1 && b.y0 == 84.0f && b.y1 == 444.0f;
            horizontal += b.y0 == b.y1 && b.x0 == 16.0f && b.x1 == 944.0f;
        } else if (isColor(colorOf(*op), 255, 140, 0, 112)) {
            dashes.push_back(op);
        }
    }
    EXPECT_EQ(vertical, 10);
    EXPECT_EQ(horizontal, 6);
    // The median line is dashed 6 on, 4 off. 36 dashes from 84 put the last one at 434..440,
    // within the 444 bottom.
    ASSERT_EQ(dashes.size(), 36u);
    const float medianX = featureSpaceX(1000.0f, kPlotRect);
    // 0.566 x 928 is about 525.2, within 0.5 of the exact 525.55 for 1000 Hz.
    EXPECT_NEAR(medianX, 16.0f + 0.566f * 928.0f, 0.5f);
    EXPECT_EQ(boxOf(*dashes.front()).y0, 84.0f);
    EXPECT_EQ(boxOf(*dashes.front()).y1, 90.0f);
    EXPECT_EQ(boxOf(*dashes.back()).y1, 440.0f);
    for (const NVGrecordedOp* d : dashes) {
        EXPECT_NEAR(boxOf(*d).x0, medianX, 1e-3f);
        EXPECT_FLOAT_EQ(d->strokeWidth, 1.5f);
    }

    const std::vector<std::string> texts = rec.texts();
    // Frequency ticks first, then levels, then the two axis titles.
    const std::vector<std::string> expected = {"20",
                                               "50",
                                               "100",
                                               "200",
                                               "500",
                                               "1k",
                                               "2k",
                                               "5k",
                                               "10k",
                                               "20k",
                                               "-60",
                                               "-48",
                                               "-36",
                                               "-24",
                                               "-12",
                                               "0",
                                               "Spectral Centroid (Hz)",
                                               "RMS (dB)"};
    EXPECT_EQ(texts, expected);
    const NVGrecordedOp* label = rec.text("1k");
    // Two units below the plot's bottom of 444.
    EXPECT_FLOAT_EQ(label->y, 446.0f);
    EXPECT_EQ(label->align, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    // Level labels right-aligned 4 units left of the plot, but never cut by the canvas's left edge.
    for (const char* text : {"-60", "-12", "0"}) {
        const NVGrecordedOp* level = rec.text(text);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->align, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
        // The right edge is 4 left of the plot at 12. A label wider than 12 is moved right so its
        // left edge stays at or beyond 0.
        EXPECT_FLOAT_EQ(level->x, std::max(12.0f, level->advance)) << text;
        EXPECT_GE(level->originX, 0.0f) << text;
    }
    EXPECT_FLOAT_EQ(rec.text("0")->x, 12.0f);
    // -36 dB: 84 + 360 x 36 / 60 = 300.
    EXPECT_FLOAT_EQ(rec.text("-36")->y, 300.0f);
    const NVGrecordedOp* title = rec.text("RMS (dB)");
    // A transform whose second element is -1 is a rotation by -90 degrees. It is placed at x 14,
    // the middle of the plot's height (264).
    EXPECT_NEAR(title->xform[1], -1.0f, 1e-6f) << "rotated to read upwards";
    EXPECT_FLOAT_EQ(title->xform[4], 14.0f) << "its 14 units of height on the canvas";
    EXPECT_FLOAT_EQ(title->xform[5], 264.0f);
    EXPECT_FALSE(rec.scissorLeftOver());
    // The rotation ended with the title.
    EXPECT_FLOAT_EQ(rec.ops().back().xform[0], 1.0f);
}

TEST(FeatureSpace, PeersDrawTrailDotNameAndTheHoveredOneARing) {
    FeatureSpaceView view = viewWithOwn(1000.0f, -20.0f, 12.0f);
    view.trailCount = 2;
    view.trails[0] = trailOf(4, 3, 300.0f, -12.0f);
    std::strcpy(view.trailNames[0], "Bass");
    view.trails[1] = trailOf(7, 1, 4000.0f, -27.0f); // one point, its peer gone: dot only
    view.hoveredPeerId = 4;
    Recorder rec;
    drawFeatureSpace(rec.vg, rec.font, view, kPlotRect);

    // Built through trailChannel and nvgRGB, so it has the same 8-bit steps as the colour the
    // drawing receives.
    const NVGcolor c = nvgRGB(trailChannel(trailColour(4).r), trailChannel(trailColour(4).g),
                              trailChannel(trailColour(4).b));
    int trailStrokes = 0, rings = 0, dots = 0;
    const float px = featureSpaceX(300.0f, kPlotRect), py = featureSpaceY(-12.0f, kPlotRect);
    for (const NVGrecordedOp& op : rec.ops()) {
        const NVGcolor k = colorOf(op);
        // Red and green pick out peer 4's colour; alpha then tells its trail (64), ring (208) and
        // dot (opaque) apart.
        const bool peer4 = std::fabs(k.r - c.r) < 1e-6f && std::fabs(k.g - c.g) < 1e-6f;
        if (op.kind == NVGrecordedKind::Stroke && peer4 && std::fabs(k.a - 64.0f / 255.0f) < 1e-6f) {
            ++trailStrokes;
            ASSERT_EQ(op.contours.size(), 1u);
            // The stroke starts at the oldest point, 300 / 1.2 = 250 Hz in trailOf's spacing, and
            // ends at the newest.
            EXPECT_NEAR(op.contours[0].points.front().x, featureSpaceX(300.0f / 1.2f, kPlotRect), 1e-3f);
            EXPECT_NEAR(op.contours[0].points.back().x, px, 1e-3f) << "oldest to newest";
        }
        if (op.kind == NVGrecordedKind::Stroke && peer4 && std::fabs(k.a - 208.0f / 255.0f) < 1e-6f) {
            ++rings;
            const Box b = boxOf(op);
            EXPECT_NEAR(b.x1 - b.x0, 22.0f, 0.5f);
        }
        if (op.kind == NVGrecordedKind::Fill && peer4 && k.a == 1.0f) {
            ++dots;
            const Box b = boxOf(op);
            EXPECT_NEAR((b.x0 + b.x1) / 2, px, 0.2f);
            EXPECT_NEAR(b.x1 - b.x0, 12.0f, 0.5f);
        }
    }
    EXPECT_EQ(trailStrokes, 1);
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(dots, 1);
    const NVGrecordedOp* name = rec.text("Bass");
    ASSERT_NE(name, nullptr);
    // The name sits 9 right of and 9 above the newest point.
    EXPECT_FLOAT_EQ(name->x, px + 9.0f);
    EXPECT_FLOAT_EQ(name->y, py - 9.0f);
    EXPECT_TRUE(isColor(colorOf(*name), 224, 224, 232, 192));

    // The lone point of the other peer: a dot outlined in black, no trail, no ring, no name.
    const float qx = featureSpaceX(4000.0f, kPlotRect), qy = featureSpaceY(-27.0f, kPlotRect);
    std::vector<const NVGrecordedOp*> around;
    for (const NVGrecordedOp& op : rec.ops()) {
        const Box b = boxOf(op);
        if (op.kind != NVGrecordedKind::Text && std::fabs((b.x0 + b.x1) / 2 - qx) < 0.2f &&
            std::fabs((b.y0 + b.y1) / 2 - qy) < 0.2f)
            around.push_back(&op);
    }
    ASSERT_EQ(around.size(), 2u);
    EXPECT_EQ(around[0]->kind, NVGrecordedKind::Fill);
    EXPECT_NEAR(boxOf(*around[0]).x1 - boxOf(*around[0]).x0, 12.0f, 0.5f);
    EXPECT_EQ(around[1]->kind, NVGrecordedKind::Stroke);
    EXPECT_TRUE(isColor(colorOf(*around[1]), 0, 0, 0));
    EXPECT_FLOAT_EQ(around[1]->strokeWidth, 1.5f);
    EXPECT_EQ(rec.texts().size(), 18u + 2u) << "grid and titles, Bass and the own crest";
}

TEST(FeatureSpace, OwnDotGlowsAndPrintsItsCrestWithOneDecimal) {
    struct Case {
        float crest;
        const char* text; // null: no crest text
        bool red;
    };
    // (7.95 as a float is 7.9499998 and prints as 7.9; 7.96 is the value just below 8 that prints 8.0.)
    const Case cases[] = {
        {7.96f, "crest 8.0 dB", true}, {8.0f, "crest 8.0 dB", false}, {15.26f, "crest 15.3 dB", false},
        {FLT_MAX, nullptr, false},     {kNaN, nullptr, false},        {-kInf, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crest);
        Recorder rec;
        // 10 Hz and -80 dB lie beyond both axes' ends, so the own dot is held at the corner (16,
        // 444).
        drawFeatureSpace(rec.vg, rec.font, viewWithOwn(10.0f, -80.0f, c.crest), kPlotRect);
        // Beyond the axes' ends: on the bottom left corner.
        const auto fills = rec.ofKind(NVGrecordedKind::Fill);
        ASSERT_EQ(fills.size(), 2u);
        const Box glow = boxOf(*fills[0]);
        EXPECT_NEAR((glow.x0 + glow.x1) / 2, 16.0f, 0.2f);
        EXPECT_NEAR((glow.y0 + glow.y1) / 2, 444.0f, 0.2f);
        EXPECT_NEAR(glow.x1 - glow.x0, 36.0f, 0.5f);
        // A radial glow 36 across, from orange at alpha 80 to fully transparent, under a solid dot
        // 16 across.
        EXPECT_TRUE(isColor(fills[0]->paint.innerColor, 255, 140, 0, 80));
        EXPECT_TRUE(isColor(fills[0]->paint.outerColor, 255, 140, 0, 0));
        EXPECT_TRUE(isColor(colorOf(*fills[1]), 255, 140, 0));
        EXPECT_NEAR(boxOf(*fills[1]).x1 - boxOf(*fills[1]).x0, 16.0f, 0.5f);
        const NVGrecordedOp& outline = *rec.ofKind(NVGrecordedKind::Stroke).back();
        EXPECT_TRUE(isColor(colorOf(outline), 0, 0, 0));
        EXPECT_FLOAT_EQ(outline.strokeWidth, 2.0f);
        const NVGrecordedOp& last = rec.ops().back();
        if (c.text == nullptr) {
            EXPECT_NE(last.kind, NVGrecordedKind::Text);
            continue;
        }
        ASSERT_EQ(last.kind, NVGrecordedKind::Text);
        EXPECT_EQ(last.text, c.text);
        // The crest text sits 12 right of and 10 below the dot's corner position.
        EXPECT_FLOAT_EQ(last.x, 28.0f);
        EXPECT_FLOAT_EQ(last.y, 454.0f);
        // The colour comes from the value, not the printed text: 7.96 prints "8.0" yet stays red.
        EXPECT_TRUE(c.red ? isColor(colorOf(last), 255, 85, 85, 208)
                          : isColor(colorOf(last), 224, 224, 232, 176));
    }
}

TEST(FeatureSpace, OwnTrailNeedsTwoPointsWhileTheOwnDotIsAlwaysThere) {
    for (int points : {1, 2}) {
        SCOPED_TRACE(points);
        FeatureSpaceView view = viewWithOwn(2000.0f, -10.0f, 12.0f);
        for (int i = 0; i < points; ++i)
            appendToRing(view.ownCentroidHistory, view.ownRmsHistory, view.ownHistoryWrite,
                         view.ownHistoryCount, 1000.0f + 100.0f * static_cast<float>(i), -20.0f);
        Recorder rec;
        drawFeatureSpace(rec.vg, rec.font, view, kPlotRect);
        int ownTrail = 0;
        for (const NVGrecordedOp* op : rec.ofKind(NVGrecordedKind::Stroke))
            ownTrail += isColor(colorOf(*op), 255, 140, 0, 64);
        // One history point gives no own trail, but the dot and the crest text are drawn in both
        // cases.
        EXPECT_EQ(ownTrail, points == 2 ? 1 : 0);
        EXPECT_NE(rec.text("crest 12.0 dB"), nullptr);
    }
}

// A peer whose values are not finite or absurd draws nothing; nothing else changes.
TEST(FeatureSpace, APeerWithValuesFromNowhereDrawsNothingAndChangesNothingElse) {
    FeatureSpaceView base = viewWithOwn(1000.0f, -20.0f, 12.0f);
    base.trailCount = 2;
    base.trails[0] = trailOf(1, 10, 300.0f, -12.0f);
    base.trails[1] = trailOf(2, 4, 3000.0f, -24.0f);
    std::strcpy(base.trailNames[0], "One");
    std::strcpy(base.trailNames[1], "Two");
    appendToRing(base.ownCentroidHistory, base.ownRmsHistory, base.ownHistoryWrite, base.ownHistoryCount,
                 900.0f, -22.0f);
    appendToRing(base.ownCentroidHistory, base.ownRmsHistory, base.ownHistoryWrite, base.ownHistoryCount,
                 950.0f, -21.0f);
    Recorder plain;
    drawFeatureSpace(plain.vg, plain.font, base, kPlotRect);

    // Each pair is a centroid and a level. Every pair has at least one value that is NaN, infinite
    // or at a float extreme.
    const float junk[][2] = {{FLT_MAX, -20.0f},  {1000.0f, kNaN},     {kInf, kNaN}, {-kInf, 0.0f},
                             {1000.0f, FLT_MAX}, {1000.0f, -FLT_MAX}, {kNaN, kNaN}};
    for (const auto& point : junk) {
        SCOPED_TRACE(testing::Message() << point[0] << " Hz " << point[1] << " dB");
        FeatureSpaceView view = base;
        view.trailCount = 3;
        PeerTrail& bad = view.trails[2];
        bad = trailOf(3, 1, 500.0f, -30.0f);
        for (int i = 0; i < kTrailLength; ++i)
            appendToRing(bad.centroidHistory, bad.rmsDbHistory, bad.writeIndex, bad.count, point[0],
                         point[1]);
        std::strcpy(view.trailNames[2], "Bad");
        // Even hovered and named, the junk peer must add no trail, dot, ring or name, so the whole
        // drawing matches `plain` op for op.
        view.hoveredPeerId = 3;
        Recorder rec;
        drawFeatureSpace(rec.vg, rec.font, view, kPlotRect);
        EXPECT_EQ(rec.described(), plain.described());
    }

    // Absent points inside a trail break its line; the rest is drawn.
    FeatureSpaceView gap = base;
    // One NaN among ten points splits that trail's stroke into two contours inside one op, so the
    // op count stays the same.
    gap.trails[0].centroidHistory[3] = kNaN;
    Recorder rec;
    drawFeatureSpace(rec.vg, rec.font, gap, kPlotRect);
    bool split = false;
    for (const NVGrecordedOp* op : rec.ofKind(NVGrecordedKind::Stroke))
        split = split || op->contours.size() == 2;
    EXPECT_TRUE(split);
    EXPECT_EQ(rec.ops().size(), plain.ops().size());

    // An own position from nowhere: no glow, no dot, no crest; a median from nowhere: no line.
    FeatureSpaceView own = base;
    own.own.centroidHz = kNaN;
    own.flockMedianCentroidHz = kInf;
    Recorder ownRec;
    drawFeatureSpace(ownRec.vg, ownRec.font, own, kPlotRect);
    // The own glow, dot and outline (3), the 36 median dashes and the crest text are gone. The own
    // trail, built from finite history, remains.
    EXPECT_EQ(ownRec.ops().size(), plain.ops().size() - 3 - 36 - 1);
    EXPECT_EQ(ownRec.text("crest 12.0 dB"), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Local controls and corrections panel

TEST(LocalControls, ButtonsShowTheirStatesAndTheHover) {
    // A button's look: its fill and the colour of its texts.
    struct Look {
        int fill[3], text[3];
    };
    // Colours of a button at rest, hovered, or switched on. The Slot button has no on look, and
    // its text is brighter at rest.
    constexpr Look kIdle{{42, 42, 60}, {128, 128, 144}};
    constexpr Look kHovered{{53, 53, 72}, {255, 140, 0}};
    constexpr Look kPinOn{{0, 170, 85}, {255, 255, 255}};
    constexpr Look kLinkOn{{255, 140, 0}, {255, 255, 255}};
    constexpr Look kSlotIdle{{42, 42, 60}, {224, 224, 232}};
    constexpr const char* kRing = "\xE2\x97\x8B";
    constexpr const char* kFilled = "\xE2\x97\x89";
    struct Case {
        bool pinOn, linkOn;
        ControlId hover;
        Look pin, slot, link;
        const char* glyph;
    };
    // A switched-on look wins over hover: a hovered Pin Center that is on draws kPinOn. Link
    // Params also swaps its glyph from kRing to kFilled when on.
    const Case cases[] = {
        {false, false, kControlNone, kIdle, kSlotIdle, kIdle, kRing},
        {false, false, kControlPinCenter, kHovered, kSlotIdle, kIdle, kRing},
        {true, false, kControlPinCenter, kPinOn, kSlotIdle, kIdle, kRing},
        {false, false, kControlLinkSlot, kIdle, kHovered, kIdle, kRing},
        {false, false, kControlLinkParams, kIdle, kSlotIdle, kHovered, kRing},
        {false, true, kControlLinkParams, kIdle, kSlotIdle, kLinkOn, kFilled},
        {true, true, kControlNone, kPinOn, kSlotIdle, kLinkOn, kFilled},
    };
    FakePlugin plugin(false);
    TavixUI ui;
    plugin.set(kLinkSlot, 3.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pin " << c.pinOn << " link " << c.linkOn << " hover " << c.hover);
        plugin.set(kPinCenter, c.pinOn ? 1.0 : 0.0);
        plugin.set(kLinkParams, c.linkOn ? 1.0 : 0.0);
        ui.hoverId = c.hover;
        LocalControlsView view;
        buildLocalControlsView(ui, &plugin, view);
        Recorder rec;
        drawLocalControls(rec.vg, rec.font, view, kCanvasRect);

        const auto fills = rec.ofKind(NVGrecordedKind::Fill);
        ASSERT_EQ(fills.size(), 3u);
        const int* want[3] = {c.pin.fill, c.slot.fill, c.link.fill};
        // Pin spans 16..106, Slot 114..214 and Link 222..312, all from y 460 to 486.
        const float lefts[3] = {16.0f, 114.0f, 222.0f}, widths[3] = {90.0f, 100.0f, 90.0f};
        for (int b = 0; b < 3; ++b) {
            EXPECT_TRUE(isColor(colorOf(*fills[b]), want[b][0], want[b][1], want[b][2])) << b;
            const Box box = boxOf(*fills[b]);
            EXPECT_NEAR(box.x0, lefts[b], 0.01f);
            EXPECT_NEAR(box.x1, lefts[b] + widths[b], 0.01f);
            EXPECT_NEAR(box.y0, 460.0f, 0.01f);
            EXPECT_NEAR(box.y1, 486.0f, 0.01f);
        }
        const auto strokes = rec.ofKind(NVGrecordedKind::Stroke);
        // One outline per switched-on button, and none otherwise.
        EXPECT_EQ(strokes.size(), static_cast<std::size_t>(c.pinOn) + static_cast<std::size_t>(c.linkOn));
        for (const NVGrecordedOp* s : strokes) {
            EXPECT_FLOAT_EQ(s->strokeWidth, 1.0f);
            EXPECT_FLOAT_EQ(colorOf(*s).a, 128.0f / 255.0f);
        }

        struct Text {
            const char* s;
            float x;
            int align;
            const int* rgb;
        };
        const int dim[3] = {128, 128, 144};
        // Centred texts sit at the button's middle (61 = 16 + 45). Slot's text starts 10 in (124),
        // its arrow ends 8 short of its right edge (206), and the link glyph starts 8 in (230).
        const Text texts[] = {
            {"Pin Center", 61.0f, NVG_ALIGN_CENTER, c.pin.text},
            {"Slot 3", 124.0f, NVG_ALIGN_LEFT, c.slot.text},
            {"\xE2\x96\xBE", 206.0f, NVG_ALIGN_RIGHT, dim},
            {c.glyph, 230.0f, NVG_ALIGN_LEFT, c.link.text},
            {"Link Params", 275.0f, NVG_ALIGN_CENTER, c.link.text},
        };
        ASSERT_EQ(rec.texts().size(), 5u);
        for (const Text& t : texts) {
            const NVGrecordedOp* op = rec.text(t.s);
            ASSERT_NE(op, nullptr) << t.s;
            EXPECT_FLOAT_EQ(op->x, t.x) << t.s;
            EXPECT_FLOAT_EQ(op->y, 473.0f) << t.s;
            EXPECT_FLOAT_EQ(op->fontSize, 12.0f);
            EXPECT_EQ(op->align, t.align | NVG_ALIGN_MIDDLE) << t.s;
            EXPECT_TRUE(isColor(colorOf(*op), t.rgb[0], t.rgb[1], t.rgb[2])) << t.s;
        }
    }

    // Without a plug-in nothing; a Link Slot value that is no number shows no "Slot" text.
    LocalControlsView none;
    // Without a plug-in the view stays empty, and the recorder holds no op before `broken` is
    // drawn into it.
    buildLocalControlsView(ui, nullptr, none);
    Recorder rec;
    drawLocalControls(rec.vg, rec.font, none, kCanvasRect);
    EXPECT_TRUE(rec.ops().empty());
    LocalControlsView broken;
    buildLocalControlsView(ui, &plugin, broken);
    broken.linkSlotKnown = false;
    drawLocalControls(rec.vg, rec.font, broken, kCanvasRect);
    // Without a known Link Slot, "Slot" disappears and the four other texts remain.
    EXPECT_EQ(rec.texts().size(), 4u);
}

// What a correction row shows: whether a bar is drawn, where it starts and how wide it is, and the
// value text.
struct PanelRow {
    bool bar;
    float x, width;
    std::string text; // empty: no value text
};

// The panel's rows as drawn: bar and value text per row, and the accent bar's colour.
struct PanelDrawing {
    NVGcolor accent;
    PanelRow rows[kNumCorrectionRows];
};

// Reads back the panel: ops[0] is the accent bar at x 16..19 and y 490..538. Row j's bar is the
// fill at alpha 208 whose top is at 493.5 + 12j. Its value text is right-aligned at (312, 496 +
// 12j).
PanelDrawing drawPanel(const ActionPanelView& view) {
    Recorder rec;
    drawActionPanel(rec.vg, rec.font, view, kCanvasRect);
    PanelDrawing out{};
    const auto& ops = rec.ops();
    EXPECT_FALSE(ops.empty());
    // Keeps ops[0] from being read when nothing was drawn.
    if (ops.empty()) return out;
    const Box accent = boxOf(ops[0]);
    EXPECT_NEAR(accent.x0, 16.0f, 0.01f);
    EXPECT_NEAR(accent.x1, 19.0f, 0.01f);
    EXPECT_NEAR(accent.y0, 490.0f, 0.01f);
    EXPECT_NEAR(accent.y1, 538.0f, 0.01f);
    out.accent = colorOf(ops[0]);
    for (int j = 0; j < kNumCorrectionRows; ++j) {
        const float top = 493.5f + 12.0f * static_cast<float>(j);
        const float ty = 496.0f + 12.0f * static_cast<float>(j);
        PanelRow& row = out.rows[j];
        for (const NVGrecordedOp& op : ops) {
            const Box b = boxOf(op);
            if (op.kind == NVGrecordedKind::Fill && std::fabs(b.y0 - top) < 0.01f &&
                colorOf(op).a == 208.0f / 255.0f) {
                // A second matching fill in one row would mean a row drew two bars.
                EXPECT_FALSE(row.bar) << "one bar per row";
                row.bar = true;
                row.x = b.x0;
                row.width = b.x1 - b.x0;
                EXPECT_TRUE(isColor(colorOf(op), kCorrectionRows[j].color.r, kCorrectionRows[j].color.g,
                                    kCorrectionRows[j].color.b, 208));
            }
            if (op.kind == NVGrecordedKind::Text && op.y == ty && op.x == 312.0f) {
                row.text = op.text;
                EXPECT_EQ(op.align, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
                EXPECT_TRUE(isColor(colorOf(op), 154, 154, 170));
            }
        }
    }
    return out;
}

TEST(CorrectionsPanel, FullScaleAndSignForEachSource) {
    FakePlugin plugin(false);
    plugin.display.tiltDb = 4.0f;       // full right at Intensity 100 %
    plugin.display.gainDb = -2.0f;      // full left
    plugin.display.pan = 0.5f;          // half right
    plugin.display.transientDb = -6.0f; // full left
    TavixUI ui;
    ui.sync.peerCount = 2;
    ui.sync.peers[0].ownerToken = 21; // has a trail
    ui.sync.peers[0].tiltDb = -9.0f;  // beyond full scale: a full bar, the true text
    ui.sync.peers[0].gainDb = 1.0f;
    ui.sync.peers[0].pan = -1.0f;
    ui.sync.peers[0].transientDb = 0.02f; // too small for a bar
    ui.sync.peers[1].ownerToken = 22;     // no trail yet
    ui.sync.peers[1].tiltDb = -2.0f;
    ui.sync.peers[1].gainDb = 2.0f;
    ui.sync.peers[1].pan = 1.0f;
    ui.sync.peers[1].transientDb = 3.0f;
    ui.sync.trails[0] = trailOf(21, 1, 500.0f, -20.0f);
    ui.sync.trailCount = 1;
    // The own orange (255, 140, 0) as 0..1 floats.
    const float orange[3] = {1.0f, 140.0f / 255.0f, 0.0f};
    const float peerColour[3] = {trailColour(21).r, trailColour(21).g, trailColour(21).b};

    struct Case {
        const char* source;
        std::uint64_t hovered;
        const float* accent;
        PanelRow rows[kNumCorrectionRows];
    };
    // Bars grow from the centre 147 by up to 85 either way. +4 dB of a full 4 runs 147..232, and
    // -2 of 2 runs 62..147. Peer 21's -9 dB is held to a full bar, but its text keeps -9.0. Peer
    // 22 has no trail, so its accent is orange. Token 23 is no peer, so the own values are shown.
    const Case cases[] = {
        {"own",
         0,
         orange,
         {{true, 147.0f, 85.0f, "+4.0 dB"},
          {true, 62.0f, 85.0f, "-2.0 dB"},
          {true, 147.0f, 42.5f, "+0.50"},
          {true, 62.0f, 85.0f, "-6.0 dB"}}},
        {"peer with trail",
         21,
         peerColour,
         {{true, 62.0f, 85.0f, "-9.0 dB"},
          {true, 147.0f, 42.5f, "+1.0 dB"},
          {true, 62.0f, 85.0f, "-1.00"},
          {false, 0.0f, 0.0f, "+0.0 dB"}}},
        {"peer without trail",
         22,
         orange,
         {{true, 104.5f, 42.5f, "-2.0 dB"},
          {true, 147.0f, 85.0f, "+2.0 dB"},
          {true, 147.0f, 85.0f, "+1.00"},
          {true, 147.0f, 42.5f, "+3.0 dB"}}},
        {"peer that left",
         23,
         orange,
         {{true, 147.0f, 85.0f, "+4.0 dB"},
          {true, 62.0f, 85.0f, "-2.0 dB"},
          {true, 147.0f, 42.5f, "+0.50"},
          {true, 62.0f, 85.0f, "-6.0 dB"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ui.hoveredPeerId = c.hovered;
        ActionPanelView view;
        buildActionPanelView(ui, &plugin, view);
        const PanelDrawing d = drawPanel(view);
        EXPECT_TRUE(isColorF(d.accent, c.accent[0], c.accent[1], c.accent[2]));
        for (int j = 0; j < kNumCorrectionRows; ++j) {
            SCOPED_TRACE(kCorrectionRows[j].label);
            const PanelRow& want = c.rows[j];
            const PanelRow& got = d.rows[j];
            EXPECT_EQ(got.bar, want.bar);
            if (want.bar && got.bar) {
                EXPECT_NEAR(got.x, want.x, 0.01f);
                EXPECT_NEAR(got.width, want.width, 0.01f);
            }
            EXPECT_EQ(got.text, want.text);
        }
    }

    // The own Intensity widens EQ and GAIN also for a peer's values.
    plugin.set(kIntensity, 250.0);
    // EQ and GAIN full scales grow with Intensity above 100 %: 4 x 2.5 = 10 and 2 x 2.5 = 5. They
    // never shrink below it, so 50 % still gives 4. PAN and TRAN keep 1 and 6.
    EXPECT_FLOAT_EQ(correctionFullScale(0, 250.0), 10.0f);
    EXPECT_FLOAT_EQ(correctionFullScale(1, 250.0), 5.0f);
    EXPECT_FLOAT_EQ(correctionFullScale(2, 250.0), 1.0f);
    EXPECT_FLOAT_EQ(correctionFullScale(3, 250.0), 6.0f);
    EXPECT_FLOAT_EQ(correctionFullScale(0, 100.0), 4.0f);
    EXPECT_FLOAT_EQ(correctionFullScale(0, 50.0), 4.0f);
    ui.hoveredPeerId = 21;
    ActionPanelView wide;
    buildActionPanelView(ui, &plugin, wide);
    const PanelDrawing d = drawPanel(wide);
    // Peer 21's -9 dB of 10 fills 0.9 of 85, and its +1 dB of 5 fills 0.2.
    EXPECT_NEAR(d.rows[0].width, 85.0f * 0.9f, 0.01f);
    EXPECT_NEAR(d.rows[1].width, 85.0f * 0.2f, 0.01f);

    // Without a plug-in nothing is drawn.
    ActionPanelView none;
    buildActionPanelView(ui, nullptr, none);
    Recorder rec;
    drawActionPanel(rec.vg, rec.font, none, kCanvasRect);
    EXPECT_TRUE(rec.ops().empty());
}

TEST(CorrectionsPanel, ValuesFromNowhereShowNeitherBarNorText) {
    FakePlugin plugin(false);
    TavixUI ui;
    ui.sync.peerCount = 1;
    ui.sync.peers[0].ownerToken = 9;
    ui.sync.peers[0].tiltDb = FLT_MAX;
    ui.sync.peers[0].gainDb = kNaN;
    ui.sync.peers[0].pan = -kInf;
    ui.sync.peers[0].transientDb = 1.0e30f;
    ui.hoveredPeerId = 9;
    ActionPanelView view;
    buildActionPanelView(ui, &plugin, view);
    const PanelDrawing d = drawPanel(view);
    for (const PanelRow& row : d.rows) {
        EXPECT_FALSE(row.bar);
        EXPECT_EQ(row.text, "");
    }
    // Labels, tracks and ticks stay.
    Recorder rec;
    drawActionPanel(rec.vg, rec.font, view, kCanvasRect);
    EXPECT_EQ(rec.texts(), (std::vector<std::string>{"EQ", "GAIN", "PAN", "TRAN"}));
    // The accent bar plus two fills per row remain with every value rejected.
    EXPECT_EQ(rec.ofKind(NVGrecordedKind::Fill).size(), 1u + 2u * kNumCorrectionRows);

    // The bar and text functions on their own.
    char text[24];
    // At full scale 4, 0.02 draws no bar and 0.03 draws one. A full scale that is NaN or zero
    // draws none.
    EXPECT_FALSE(correctionBar(0, 0.02f, 4.0f).drawn);
    EXPECT_TRUE(correctionBar(0, 0.03f, 4.0f).drawn);
    EXPECT_FALSE(correctionBar(0, 1.0f, kNaN).drawn);
    EXPECT_FALSE(correctionBar(0, 1.0f, 0.0f).drawn);
    EXPECT_FALSE(correctionText(2, 11.0f, text));
    // A pan of -0.004 prints with its sign, as "-0.00"; a pan of 11 prints nothing.
    EXPECT_TRUE(correctionText(2, -0.004f, text));
    EXPECT_STREQ(text, "-0.00");
}

TEST(FlockCanvasText, NumbersAreWholeOrAbsent) {
    char buf[24];
    EXPECT_FALSE(formatNumber(buf, "%+.1f dB", FLT_MAX)) << "42 bytes would not fit 24";
    // A failed format leaves the buffer empty rather than holding a partial number.
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(formatNumber(buf, "%+.1f dB", kNaN));
    EXPECT_FALSE(formatNumber(buf, "%+.1f dB", -kInf));
    EXPECT_TRUE(formatNumber(buf, "%+.1f dB", -9.04));
    EXPECT_STREQ(buf, "-9.0 dB");
    int v = 0;
    // Truncates toward zero: 3.9 gives 3 and -0.5 gives 0. 1e300 and NaN have no int value and
    // fail.
    EXPECT_TRUE(truncatedInt(3.9, v));
    EXPECT_EQ(v, 3);
    EXPECT_TRUE(truncatedInt(-0.5, v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(truncatedInt(1e300, v));
    EXPECT_FALSE(truncatedInt(std::numeric_limits<double>::quiet_NaN(), v));
}

// ---------------------------------------------------------------------------------------------------
// A whole frame

// Every clipped op lies (at least in part) inside its clip: a clip that outlived its area would cut
// into what is drawn elsewhere.
void expectNoScissorLeaks(const std::vector<NVGrecordedOp>& ops) {
    // A clipped op must overlap its clip rectangle. Counting clipped ops makes sure the check did
    // not pass merely because nothing was clipped.
    int clipped = 0;
    for (const NVGrecordedOp& op : ops) {
        if (!op.scissor.active) continue;
        ++clipped;
        float r[4];
        ASSERT_TRUE(nvgRecordedScissorRect(op.scissor, r)) << describe(op);
        const Box b = boxOf(op);
        // The overlap test is strict, so an op that only touches its clip's edge counts as a leak.
        EXPECT_TRUE(b.x1 > r[0] && b.x0 < r[0] + r[2] && b.y1 > r[1] && b.y0 < r[1] + r[3])
            << "clipped by a scissor of another area: " << describe(op);
    }
    EXPECT_GT(clipped, 0) << "the legend's labels are clipped";
}

TEST(FlockCanvasFrame, NoScissorLeaksOutOfAnyArea) {
    FakePlugin plugin(false);
    plugin.set(kLinkParams, 1.0);
    plugin.display.centroidHz = 700.0f;
    plugin.display.rmsDb = -18.0f;
    TavixUI ui;
    ui.plugin = &plugin;
    setPeers(ui.sync, 15);
    for (int p = 0; p < 15; ++p) {
        // Full-length trails and long names give every area content to clip.
        ui.sync.trails[p] =
            trailOf(static_cast<std::uint64_t>(p + 1), kTrailLength, 100.0f * static_cast<float>(p + 1),
                    -40.0f + 2.0f * static_cast<float>(p));
        std::snprintf(ui.sync.peers[p].name, kPeerNameSize, "A rather long instance name %d", p);
    }
    ui.sync.trailCount = 15;
    ui.pointerInside = true;
    // (340, 470) lies inside the first chip (332..444, 462..484), so building the views must set
    // the hover to token 1.
    ui.mouseX = 340.0f;
    ui.mouseY = 470.0f;

    Recorder rec;
    FrameViews views;
    buildFrameViews(ui, 0.0, views);
    EXPECT_EQ(ui.hoveredPeerId, 1u);
    drawFrameViews(rec.vg, rec.font, views);
    expectNoScissorLeaks(rec.ops());
    EXPECT_FALSE(rec.scissorLeftOver());

    // Each area of the flock canvas leaves no clip behind.
    Recorder each;
    // The areas are drawn one after another on one recorder. Each check shows the area just drawn
    // left no clip, and the probes accumulate between the calls.
    drawFeatureSpace(each.vg, each.font, views.featureSpace, kPlotRect);
    EXPECT_FALSE(each.scissorLeftOver());
    drawLocalControls(each.vg, each.font, views.localControls, kCanvasRect);
    EXPECT_FALSE(each.scissorLeftOver());
    drawFlockLegend(each.vg, each.font, views.legend, kCanvasRect);
    EXPECT_FALSE(each.scissorLeftOver());
    drawActionPanel(each.vg, each.font, views.actionPanel, kCanvasRect);
    EXPECT_FALSE(each.scissorLeftOver());
}

} // namespace
