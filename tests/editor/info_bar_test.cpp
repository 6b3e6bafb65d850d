// The info bar: which of the hovered peer, the bypass notice and the help of the control under the
// pointer it shows, the peer's line (signs, decimals, values that are not numbers), the help table
// (every control has its own row, the em dashes), and on the recording back end the places, colours
// and the help text's clip.
#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "editor/hit_regions.h"
#include "editor/info_bar.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "recorded_frame.h"

namespace {

using editor_test::FakePlugin;
using editor_test::Rgba8;

// Owner token of the named peer; the unnamed peer takes the next token, and `hoveredPeerId` is
// matched against these tokens.
constexpr std::uint64_t kPeerToken = 0x2A;

// An editor whose poll found one named peer (with a trail) and one unnamed peer (without).
void addPeers(TavixUI& ui) {
    // Two peers listed; rows below lower `peerCount` to 1 to drop the unnamed peer at index 1
    // while `hoveredPeerId` still names it.
    ui.sync.peerCount = 2;
    PeerSnapshot& named = ui.sync.peers[0];
    named.ownerToken = kPeerToken;
    std::strcpy(named.name, "Vocals");
    named.tiltDb = -1.25f;
    named.gainDb = 0.0f;
    named.pan = -0.25f;
    named.transientDb = 2.0f;
    ui.sync.peers[1].ownerToken = kPeerToken + 1;
    // Only the named peer has a trail, so the unnamed one has no trail colour to borrow.
    ui.sync.trailCount = 1;
    ui.sync.trails[0].ownerToken = kPeerToken;
    // Trail colour 0.5, 0.25, 1.0 reaches the drawn name as 128, 64, 255 (0.5 × 255 = 127.5 and
    // 0.25 × 255 = 63.75, each rounded up).
    ui.sync.trails[0].r = 0.5f;
    ui.sync.trails[0].g = 0.25f;
    ui.sync.trails[0].b = 1.0f;
}

// Precedence checked row by row: a hovered peer still in the list beats bypass, bypass beats help,
// and help shows only when neither applies.
TEST(InfoBarView, ThePeerWinsThenBypassThenHelp) {
    struct Row {
        const char* what;
        std::uint64_t hoveredPeer;
        int peerCount;
        bool bypass;
        ControlId hover;
        InfoBarContent content;
        const char* peerName;
    };
    const Row rows[] = {
        {"peer hovered while bypassed", kPeerToken, 2, true, kControlNone, InfoBarContent::Peer, "Vocals"},
        {"unnamed peer", kPeerToken + 1, 2, false, kControlNone, InfoBarContent::Peer, "peer"},
        {"hovered peer left the list", kPeerToken + 1, 1, true, 3, InfoBarContent::Bypassed, ""},
        {"bypassed, pointer on a column", 0, 2, true, 3, InfoBarContent::Bypassed, ""},
        {"pointer on a column", 0, 2, false, 3, InfoBarContent::Help, ""},
        {"chip left, bypass shows again", 0, 2, true, kControlNone, InfoBarContent::Bypassed, ""},
    };
    // Each row gets a fresh plug-in and editor so no hover or bypass state carries from one row to
    // the next.
    for (const Row& row : rows) {
        FakePlugin plugin(false);
        plugin.set(kBypass, row.bypass ? 1.0 : 0.0);
        TavixUI ui;
        addPeers(ui);
        ui.sync.peerCount = row.peerCount;
        ui.hoveredPeerId = row.hoveredPeer;
        ui.hoverId = row.hover;
        InfoBarView view;
        // The view's `hoverId` is expected to copy `ui.hoverId` whatever content wins, as checked
        // for every row below.
        buildInfoBarView(ui, &plugin, view);
        EXPECT_EQ(view.content, row.content) << row.what;
        EXPECT_EQ(view.hoverId, row.hover) << row.what;
        if (row.content == InfoBarContent::Peer) {
            EXPECT_STREQ(view.peerName, row.peerName) << row.what;
        }
    }
    // The peer's colour is its trail's, or grey-blue while it has none.
    TavixUI ui;
    addPeers(ui);
    InfoBarView view;
    ui.hoveredPeerId = kPeerToken;
    // No plug-in is passed; only the hovered peer's colour and values are checked, so only the
    // peer fields need filling in.
    buildInfoBarView(ui, nullptr, view);
    EXPECT_FLOAT_EQ(view.peerColor[2], 1.0f);
    EXPECT_FLOAT_EQ(view.tiltDb, -1.25f);
    ui.hoveredPeerId = kPeerToken + 1;
    buildInfoBarView(ui, nullptr, view);
    // The unnamed peer has no trail, so its colour is the grey-blue fallback.
    EXPECT_FLOAT_EQ(view.peerColor[0], 0.8f);
    EXPECT_FLOAT_EQ(view.peerColor[2], 0.9f);
}

// Tilt, gain and transient take a sign and one decimal, pan a sign and two; NaN, infinity and
// FLT_MAX all print as "--".
TEST(InfoBarText, PeerLine) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float tilt, gain, pan, transient;
        const char* line;
    };
    const Row rows[] = {
        {-1.25f, 0.0f, -0.25f, 2.0f, "EQ tilt -1.2 dB   Gain +0.0 dB   Pan -0.25   Transient +2.0 dB"},
        {-9.0f, 5.0f, 1.0f, -6.0f, "EQ tilt -9.0 dB   Gain +5.0 dB   Pan +1.00   Transient -6.0 dB"},
        {nan, FLT_MAX, -std::numeric_limits<float>::infinity(), 0.04f,
         "EQ tilt -- dB   Gain -- dB   Pan --   Transient +0.0 dB"},
    };
    for (const Row& row : rows) {
        // The line is written into a buffer of `kPeerLineSize` bytes.
        char line[kPeerLineSize];
        formatPeerLine(row.tilt, row.gain, row.pan, row.transient, line);
        EXPECT_STREQ(line, row.line);
    }
}

// `kControlNone`, the resize grip and ids without a region (8, 99, 206, 12345) all share the one
// general entry, compared by address.
TEST(InfoBarText, EveryControlHasItsOwnHelp) {
    const HelpEntry& general = helpFor(kControlNone);
    EXPECT_STREQ(general.title, "Tavix");
    EXPECT_STREQ(general.text, "Hover any control for help");
    for (const ControlId id : {kControlResizeGrip, 8, 99, 206, 12345})
        EXPECT_EQ(&helpFor(id), &general) << id;
    // Every other region must have an entry of its own whose id matches the region's.
    for (const HitRegion& region : controlRegions()) {
        if (region.id == kControlResizeGrip) continue;
        const HelpEntry& help = helpFor(region.id);
        EXPECT_NE(&help, &general) << "control " << region.id;
        EXPECT_EQ(help.id, region.id);
    }
    // UTF-8 em dashes where the texts have them; ASCII apostrophes.
    EXPECT_STREQ(
        helpFor(6).text,
        "Transient designer \xE2\x80\x94 boost punch or density. Needs at least 8 dB of dynamics to work");
    EXPECT_STREQ(
        helpFor(204).text,
        "Feature-space view \xE2\x80\x94 each instance is a dot positioned by its tone and loudness");
    EXPECT_STREQ(kBypassedText, "All processing is off \xE2\x80\x94 audio passes through unchanged");
    EXPECT_STREQ(helpFor(1).text, "Spreads instances apart in frequency so they don't mask each other");
    EXPECT_STREQ(helpFor(kControlSnapshotCopy).title, "Copy A to B");
}

// Draws the info bar across a 600-high canvas of the given width. `begin()` runs first, so the
// recorded shapes and texts come from the latest draw only.
class InfoBar : public editor_test::RecordedFrameTest {
protected:
    void draw(const InfoBarView& view, float width = 960.0f) {
        begin();
        drawInfoBar(vg, font, view, CanvasRect{0.0f, 0.0f, width, 600.0f});
    }
};

TEST_F(InfoBar, HelpTitleTextAndItsClip) {
    InfoBarView view;
    view.hoverId = kControlBypass;
    draw(view);
    // The separator.
    const auto separator = shapesAt(NVGrecordedKind::Stroke, 0.0f, 578.0f, 960.0f, 0.0f);
    ASSERT_EQ(separator.size(), 1u);
    EXPECT_EQ(colorOf(separator[0]), (Rgba8{26, 26, 36, 255}));
    // The bar sits at the canvas bottom: separator at y 578 and title centred at 589, halfway down
    // the 22-high strip to 600.
    const NVGrecordedOp* title = textOp("Bypass");
    const NVGrecordedOp* text = textOp("Turn all processing off");
    ASSERT_TRUE(title && text);
    EXPECT_FLOAT_EQ(title->x, 14.0f);
    EXPECT_FLOAT_EQ(title->y, 589.0f);
    EXPECT_EQ(title->align, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    EXPECT_EQ(colorOf(title), (Rgba8{255, 192, 96, 255}));
    EXPECT_FALSE(title->scissor.active);
    // The help text starts 26 units right of where the title's advance ends.
    EXPECT_FLOAT_EQ(text->x, title->advance + 26.0f);
    EXPECT_EQ(colorOf(text), (Rgba8{136, 136, 154, 255}));
    const editor_test::Bounds clip = scissorOf(text);
    EXPECT_FLOAT_EQ(clip.x, text->x);
    EXPECT_FLOAT_EQ(clip.y, 578.0f);
    // On a 960-wide canvas the clip ends at 938; the title is not clipped.
    EXPECT_FLOAT_EQ(clip.x + clip.w, 938.0f) << "cut at width - 22";
    EXPECT_FLOAT_EQ(clip.h, 22.0f);
    expectNoScissorLeft("info bar");

    // Bypassed: the notice whatever the pointer rests on.
    view.content = InfoBarContent::Bypassed;
    draw(view);
    EXPECT_EQ(texts(), (std::vector<std::string>{"BYPASSED", kBypassedText}));

    // No room right of the title: the help text is not drawn at all.
    view.content = InfoBarContent::Help;
    // At width 60 the title leaves no room before the clip edge, so only the title is recorded and
    // no scissor remains set.
    draw(view, 60.0f);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Bypass"}));
    expectNoScissorLeft("info bar without room");
}

TEST_F(InfoBar, HoveredPeerLine) {
    TavixUI ui;
    addPeers(ui);
    ui.hoveredPeerId = kPeerToken;
    InfoBarView view;
    buildInfoBarView(ui, nullptr, view);
    draw(view);
    const NVGrecordedOp* name = textOp("Vocals");
    const NVGrecordedOp* line = textOp("EQ tilt -1.2 dB   Gain +0.0 dB   Pan -0.25   Transient +2.0 dB");
    ASSERT_TRUE(name && line);
    EXPECT_EQ(colorOf(name), (Rgba8{128, 64, 255, 255}));
    EXPECT_FLOAT_EQ(name->fontSize, 13.0f);
    // The peer's line starts 28 units past the name's advance, in a smaller 12-unit font than the
    // 13-unit name.
    EXPECT_FLOAT_EQ(line->x, name->advance + 28.0f);
    EXPECT_FLOAT_EQ(line->fontSize, 12.0f);
    EXPECT_EQ(colorOf(line), (Rgba8{176, 176, 192, 255}));
    EXPECT_FALSE(line->scissor.active);
    EXPECT_EQ(texts().size(), 2u) << "nothing else";
}

} // namespace
