// The header and top bar on the recording back end: what the view takes from the plug-in (the preset
// label with its modified mark and its cut, an index outside the list, Bypass, the instance name), the
// looks of the buttons and tabs in their states, the logo, the subtitle's place, the clipped texts, the
// drawn rectangles against the hit regions, and what is drawn without a plug-in.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "editor/hit_regions.h"
#include "editor/info_bar.h"
#include "editor/meters.h"
#include "editor/parameter_columns.h"
#include "editor/scaffold.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "peer_slots.h"
#include "recorded_frame.h"
#include "support/alloc_guard.h"
#include "support/test_registry.h"

namespace {

using editor_test::FakePlugin;
using editor_test::Rgba8;

// These RGBA values are what the recorded draw calls are compared against. The selected view tab
// reuses kAccent's orange with alpha 64 for its fill and 128 for its stroke.
constexpr Rgba8 kControl{42, 42, 60, 255};
constexpr Rgba8 kHover{53, 53, 72, 255};
constexpr Rgba8 kAccent{255, 140, 0, 255};
constexpr Rgba8 kTextBright{224, 224, 232, 255};
constexpr Rgba8 kTextDim{128, 128, 144, 255};
constexpr Rgba8 kOn{0, 170, 85, 255};
constexpr Rgba8 kDanger{255, 68, 68, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

// Each row builds the header from a fresh plug-in with 0, 1 or 2 factory presets, a current index,
// a modified flag and Bypass. An index equal to or past the list's size, or an empty list, yields
// "Init". The modified flag prefixes "* " in every case, so index 7 of 2 with modified set gives
// "* Init".
TEST(HeaderView, PresetLabelBypassAndNameFromThePlugin) {
    struct Row {
        const char* what;
        int presets; // "Wild" and "Subtle" in that order, as many as given
        int current;
        bool modified;
        double bypass;
        const char* label;
        bool bypassOn;
    };
    const Row rows[] = {
        {"current preset", 2, 1, false, 0.0, "Subtle", false},
        {"modified", 2, 0, true, 0.0, "* Wild", false},
        {"index at the end of the list", 2, 2, false, 0.0, "Init", false},
        {"index past the end, modified", 2, 7, true, 0.0, "* Init", false},
        {"empty list", 0, 0, true, 0.0, "* Init", false},
        {"bypassed", 1, 0, false, 1.0, "Wild", true},
    };
    for (const Row& row : rows) {
        // A new plug-in per row keeps presets, Bypass and the name from leaking between rows.
        FakePlugin plugin(false);
        if (row.presets > 0) plugin.presets.AddFactory("Wild", "Flock", {});
        if (row.presets > 1) plugin.presets.AddFactory("Subtle", "Flock", {});
        plugin.presets.current = row.current;
        plugin.presets.modified = row.modified;
        // Bypass 1.0 must come out as bypassOn true and 0.0 as false.
        plugin.set(kBypass, row.bypass);
        plugin.SetInstanceName("Kick In");
        TavixUI ui;
        HeaderView view;
        buildHeaderView(ui, &plugin, view);
        EXPECT_TRUE(view.hasPlugin) << row.what;
        EXPECT_STREQ(view.presetLabel, row.label) << row.what;
        EXPECT_EQ(view.bypassOn, row.bypassOn) << row.what;
        EXPECT_STREQ(view.instanceName, "Kick In") << row.what;
    }
}

// The label holds at most 159 bytes and is cut only at character boundaries. With "* " plus 155
// 'x' plus the 2-byte "é", the total is exactly 159, so it fits. With 156 'x' the "é" would need
// bytes 159 and 160, so the whole character is dropped, leaving 158 bytes.
TEST(HeaderView, ALongPresetNameIsCutByItsBufferWithoutSplittingACharacter) {
    FakePlugin plugin(false);
    // 157 ASCII bytes and then "é" (2 bytes): "* " + 157 bytes fill 159 bytes, so the "é" cannot fit.
    const std::string name = std::string(157, 'x') + "\xC3\xA9" + "tail";
    plugin.presets.AddFactory(name.c_str(), "User", {});
    plugin.presets.modified = true;
    TavixUI ui;
    HeaderView view;
    buildHeaderView(ui, &plugin, view);
    EXPECT_EQ(std::strlen(view.presetLabel), 159u);
    EXPECT_EQ(std::string(view.presetLabel), "* " + std::string(157, 'x'));

    // The name is changed in place and the same view is rebuilt, so buildHeaderView must overwrite
    // the previous label completely.
    plugin.presets.presets[0].name = std::string(155, 'x') + "\xC3\xA9" + "tail";
    buildHeaderView(ui, &plugin, view);
    EXPECT_EQ(std::string(view.presetLabel), "* " + std::string(155, 'x') + "\xC3\xA9") << "just fits";

    plugin.presets.presets[0].name = std::string(156, 'x') + "\xC3\xA9" + "tail";
    buildHeaderView(ui, &plugin, view);
    EXPECT_EQ(std::string(view.presetLabel), "* " + std::string(156, 'x')) << "half a character is dropped";
}

// The header's, the columns', the info bar's and the meters' views are built every frame without
// allocating: with a preset list, a linked group whose record is read, a hovered peer and a meter step.
TEST(PanelViews, BuildingThemAllocatesNothing) {
    // Declared first, so it is destroyed after the plug-in that opened its registry.
    tavix::test::TestRegistry registry;
    FakePlugin plugin;
    plugin.presets.AddFactory("Wild", "Flock", {});
    plugin.presets.modified = true;
    // With Link Params on and a published group record, the columns view reads the group's values,
    // which shows up as showsGroupValues.
    plugin.set(kLinkParams, 1.0);
    editor_test::publishGroup(*plugin.shm.registry(), 0, editor_test::kDefaultRecord);
    TavixUI ui;
    // A single peer whose token equals hoveredPeerId makes the info bar switch to Peer content.
    ui.sync.peerCount = 1;
    ui.sync.peers[0].ownerToken = 7;
    ui.hoveredPeerId = 7;
    HeaderView header;
    ColumnsView columns;
    InfoBarView info;
    MetersView meters;
    {
        tavix::test::AllocGuard guard;
        buildHeaderView(ui, &plugin, header);
        buildColumnsView(ui, &plugin, columns);
        buildInfoBarView(ui, &plugin, info);
        // The meters view takes only the UI's meterSmoothing, not the whole UI.
        buildMetersView(ui.meterSmoothing, &plugin, meters);
    }
    EXPECT_STREQ(header.presetLabel, "* Wild");
    EXPECT_TRUE(columns.showsGroupValues);
    EXPECT_EQ(info.content, InfoBarContent::Peer);
}

// view() returns a header with a plug-in present, a fixed name and a modified label. draw()
// restarts the recording before drawing the scaffold over the whole canvas. Tests then query the
// recorded operations.
class Header : public editor_test::RecordedFrameTest {
protected:
    HeaderView view() const {
        HeaderView v;
        v.hasPlugin = true;
        std::strcpy(v.instanceName, "Kick In");
        std::strcpy(v.presetLabel, "* Wild");
        return v;
    }
    void draw(const HeaderView& v) {
        begin();
        drawScaffold(vg, font, v, kCanvasRect);
    }
    // The fill of a top-bar button or view tab, found by the control's hit rectangle.
    const NVGrecordedOp* buttonFill(ControlId id) const {
        // A missing region is reported here and turned into null below rather than dereferenced.
        const HitRegion* r = controlRegion(id);
        EXPECT_NE(r, nullptr);
        // The fill must match the hit rectangle's exact position and size, so a button drawn off
        // its hit region yields null.
        return r ? fillAt(r->left, r->top, r->right - r->left, r->bottom - r->top) : nullptr;
    }
};

// Hover turns a fill to kHover, except BYPASS while on, which stays kDanger. An active A or B
// keeps white text when hovered. The copy caption reads "A>B" while A is current (0) and "B>A"
// while B is current (1). Undo and redo have no disabled look.
TEST_F(Header, ButtonLooksInTheirStates) {
    struct Row {
        const char* what;
        ControlId hover;
        std::int32_t abCurrent;
        bool bypass;
        ControlId id;
        const char* text;
        Rgba8 fill, textColor;
    };
    const Row rows[] = {
        {"previous, idle", kControlNone, 0, false, kControlPresetPrev, "<", kControl, kTextDim},
        {"previous, hovered", kControlPresetPrev, 0, false, kControlPresetPrev, "<", kHover, kAccent},
        {"preset name, idle", kControlNone, 0, false, kControlPresetName, "* Wild", kControl, kTextBright},
        {"preset name, hovered", kControlPresetName, 0, false, kControlPresetName, "* Wild", kHover,
         kTextBright},
        {"save, hovered", kControlPresetSave, 0, false, kControlPresetSave, "SAVE", kHover, kAccent},
        {"A active", kControlNone, 0, false, kControlSnapshotA, "A", kOn, kWhite},
        {"A active and hovered", kControlSnapshotA, 0, false, kControlSnapshotA, "A", kHover, kWhite},
        {"A inactive", kControlNone, 1, false, kControlSnapshotA, "A", kControl, kTextDim},
        {"A inactive and hovered", kControlSnapshotA, 1, false, kControlSnapshotA, "A", kHover, kTextDim},
        {"B active", kControlNone, 1, false, kControlSnapshotB, "B", kOn, kWhite},
        {"copy while A is active", kControlNone, 0, false, kControlSnapshotCopy, "A>B", kControl, kTextDim},
        {"copy while B is active", kControlSnapshotCopy, 1, false, kControlSnapshotCopy, "B>A", kHover,
         kAccent},
        {"undo, no disabled look", kControlNone, 0, false, kControlUndo, "\u2190", kControl, kTextDim},
        {"redo, hovered", kControlRedo, 0, false, kControlRedo, "\u2192", kHover, kAccent},
        {"BYPASS off", kControlNone, 0, false, kControlBypass, "BYPASS", kControl, kTextDim},
        {"BYPASS off, hovered", kControlBypass, 0, false, kControlBypass, "BYPASS", kHover, kAccent},
        {"BYPASS on", kControlNone, 0, true, kControlBypass, "BYPASS", kDanger, kWhite},
        {"BYPASS on, hovered", kControlBypass, 0, true, kControlBypass, "BYPASS", kDanger, kWhite},
    };
    // Each row starts again from view(), so hover, A/B and Bypass settings from the previous row
    // do not carry over.
    for (const Row& row : rows) {
        HeaderView v = view();
        v.hoverId = row.hover;
        v.abCurrent = row.abCurrent;
        v.bypassOn = row.bypass;
        draw(v);
        EXPECT_EQ(colorOf(buttonFill(row.id)), row.fill) << row.what;
        const NVGrecordedOp* text = textOp(row.text);
        EXPECT_EQ(colorOf(text), row.textColor) << row.what;
        // Centred on its button at y 26.
        const HitRegion* r = controlRegion(row.id);
        ASSERT_NE(text, nullptr);
        // The caption's x must be the midpoint of the control's hit rectangle.
        EXPECT_FLOAT_EQ(text->x, (r->left + r->right) * 0.5f) << row.what;
        EXPECT_FLOAT_EQ(text->y, 26.0f) << row.what;
        EXPECT_EQ(text->align, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE) << row.what;
    }
}

// For each selected tab there are two hover cases: the selected tab itself, and the next one. The
// modulo wraps this, so with the last tab selected, tab 0 is the one hovered. The selected look
// must appear whether or not that tab is hovered.
TEST_F(Header, EachViewTabSelectedTheSelectedLookWinsOverHover) {
    for (int selected = 0; selected < kNumViewModes; ++selected) {
        for (const int hovered : {selected, (selected + 1) % kNumViewModes}) {
            HeaderView v = view();
            v.viewMode = selected;
            v.hoverId = kControlViewTab0 + hovered;
            draw(v);
            for (int mode = 0; mode < kNumViewModes; ++mode) {
                const HitRegion* r = controlRegion(kControlViewTab0 + mode);
                // Strokes are looked up on a 60 by 22 box at the tab's top-left corner. The label
                // check below therefore expects x at left + 30, the centre of that width.
                const auto strokes = shapesAt(NVGrecordedKind::Stroke, r->left, r->top, 60.0f, 22.0f);
                const NVGrecordedOp* label = textOp(kViewTabCaptions[mode]);
                ASSERT_NE(label, nullptr);
                EXPECT_FLOAT_EQ(label->x, r->left + 30.0f);
                EXPECT_FLOAT_EQ(label->y, 61.0f);
                SCOPED_TRACE(::testing::Message()
                             << "selected " << selected << ", hovered " << hovered << ", tab " << mode);
                if (mode == selected) {
                    EXPECT_EQ(colorOf(buttonFill(kControlViewTab0 + mode)), (Rgba8{255, 140, 0, 64}));
                    ASSERT_EQ(strokes.size(), 1u);
                    EXPECT_EQ(colorOf(strokes[0]), (Rgba8{255, 140, 0, 128}));
                    EXPECT_FLOAT_EQ(strokes[0]->strokeWidth, 1.0f);
                    EXPECT_EQ(colorOf(label), kAccent);
                } else if (mode == hovered) {
                    EXPECT_EQ(colorOf(buttonFill(kControlViewTab0 + mode)), kHover);
                    EXPECT_TRUE(strokes.empty());
                    EXPECT_EQ(colorOf(label), kTextBright);
                } else {
                    EXPECT_EQ(colorOf(buttonFill(kControlViewTab0 + mode)), kControl);
                    EXPECT_TRUE(strokes.empty());
                    EXPECT_EQ(colorOf(label), kTextDim);
                }
            }
        }
    }
}

// Four cases: no logo (-1) or image handle 7, crossed with the two subtitles. The instance name is
// hovered only in the maker cases, so both of its colours are checked.
TEST_F(Header, LogoTitleSubtitleAndInstanceName) {
    for (const int logo : {-1, 7}) {
        for (const bool maker : {false, true}) {
            HeaderView v = view();
            v.logoImage = logo;
            v.showMakerSubtitle = maker;
            v.hoverId = maker ? kControlInstanceName : kControlNone;
            draw(v);
            SCOPED_TRACE(::testing::Message() << "logo " << logo << ", maker " << maker);

            EXPECT_EQ(colorOf(fillAt(18.0f, 9.0f, 32.0f, 32.0f)), kAccent)
                << "the tile, with or without logo";
            // The image sits 2 units inside the 32-unit tile at (18, 9), giving a 28 by 28 box at
            // (20, 11).
            const auto images = shapesAt(NVGrecordedKind::Fill, 20.0f, 11.0f, 28.0f, 28.0f);
            if (logo < 0) {
                EXPECT_TRUE(images.empty());
            } else {
                ASSERT_EQ(images.size(), 1u);
                EXPECT_EQ(images[0]->paint.image, logo);
                EXPECT_FLOAT_EQ(images[0]->paint.innerColor.a, 0.85f);
                EXPECT_FLOAT_EQ(images[0]->paint.xform[4], 20.0f);
                EXPECT_FLOAT_EQ(images[0]->paint.extent[0], 28.0f);
            }

            // The subtitle starts 12 units after the title's end.
            const NVGrecordedOp* title = textOp("Tavix");
            const NVGrecordedOp* subtitle = textOp(maker ? "Vorn Audio" : "Boids Mix Self-Regulation");
            ASSERT_TRUE(title && subtitle);
            EXPECT_EQ(colorOf(title), kAccent);
            EXPECT_FLOAT_EQ(title->fontSize, 24.0f);
            // The subtitle's x follows the measured title. If the title's advance were 60, the
            // subtitle would start at 56 + 60 + 12 = 128.
            EXPECT_FLOAT_EQ(subtitle->x, 56.0f + title->advance + 12.0f);
            EXPECT_FLOAT_EQ(subtitle->y, 25.0f);
            EXPECT_EQ(colorOf(subtitle), kTextDim);

            // The instance name, clipped at x 342, in accent while hovered.
            const NVGrecordedOp* name = textOp("Kick In");
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(colorOf(name), maker ? kAccent : (Rgba8{96, 96, 112, 160}));
            const editor_test::Bounds clip = scissorOf(name);
            EXPECT_FLOAT_EQ(clip.x, 56.0f);
            // Starting at 56 with width 286, the clip ends at x 342.
            EXPECT_FLOAT_EQ(clip.w, 286.0f);
            EXPECT_FLOAT_EQ(clip.h, 50.0f);
            // The operation right after the name must have no scissor, which proves the clip is
            // reset immediately after the name is drawn.
            EXPECT_FALSE(ops()[static_cast<std::size_t>(name - ops().data()) + 1].scissor.active)
                << "the scissor ends with the name";
            // The preset name, clipped to the button's inside.
            const editor_test::Bounds presetClip = scissorOf(textOp("* Wild"));
            // Starting at 386 with width 97, the preset clip ends at x 483.
            EXPECT_FLOAT_EQ(presetClip.x, 386.0f);
            EXPECT_FLOAT_EQ(presetClip.w, 97.0f);
            expectNoScissorLeft("header");
        }
    }
}

// Labels whose advance is at most 97 are centred on the button. Wider labels are left-aligned at
// the clip's left edge, 386, so the "* " mark stays visible and only the tail is clipped.
TEST_F(Header, ALongPresetNameStartsAtTheButtonsEdgeAndIsCutAtItsEnd) {
    const HitRegion* button = controlRegion(kControlPresetName);
    ASSERT_NE(button, nullptr);
    struct Row {
        const char* label;
        bool fits;
    };
    const Row rows[] = {
        {"* Wild", true},
        {"Spectral Only", true},
        {"* Mastering Bus Glue Very Long Name", false},
        {"A preset name that is much wider than its button", false},
    };
    for (const Row& row : rows) {
        HeaderView v = view();
        std::strcpy(v.presetLabel, row.label);
        draw(v);
        const NVGrecordedOp* text = textOp(row.label);
        ASSERT_NE(text, nullptr) << row.label;
        // Checking each row's fits flag against the measured advance keeps the table honest if the
        // font's metrics change.
        EXPECT_EQ(text->advance <= 97.0f, row.fits) << row.label << ": " << text->advance;
        if (row.fits) {
            EXPECT_FLOAT_EQ(text->x, (button->left + button->right) * 0.5f) << row.label;
            EXPECT_EQ(text->align, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE) << row.label;
        } else {
            // Its start, the modified mark included, lies inside the clip; only its end is cut.
            EXPECT_FLOAT_EQ(text->x, 386.0f) << row.label;
            EXPECT_EQ(text->align, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE) << row.label;
        }
        const editor_test::Bounds clip = scissorOf(text);
        EXPECT_FLOAT_EQ(clip.x, 386.0f);
        EXPECT_FLOAT_EQ(clip.w, 97.0f);
        EXPECT_FLOAT_EQ(text->y, 26.0f);
        expectNoScissorLeft(row.label);
    }
}

// Without a plug-in exactly five operations are recorded. The background gradient is sampled at
// the top centre and the bottom centre of the 960 by 600 canvas. The header band is the fill at
// (12, 8) sized 936 by 38.
TEST_F(Header, BackgroundAndWhatIsDrawnWithoutAPlugin) {
    HeaderView v = view();
    v.hasPlugin = false;
    draw(v);
    // Background gradient, header band, logo tile, title, subtitle: nothing else.
    ASSERT_EQ(ops().size(), 5u);
    const NVGrecordedOp& background = ops()[0];
    const editor_test::Bounds b = editor_test::boundsOf(background);
    EXPECT_FLOAT_EQ(b.w, 960.0f);
    EXPECT_FLOAT_EQ(b.h, 600.0f);
    EXPECT_EQ(editor_test::toRgba8(nvgRecordedPaintColorAt(background.paint, 480.0f, 0.0f)),
              (Rgba8{18, 18, 26, 255}));
    EXPECT_EQ(editor_test::toRgba8(nvgRecordedPaintColorAt(background.paint, 480.0f, 600.0f)),
              (Rgba8{14, 14, 22, 255}));
    EXPECT_EQ(colorOf(fillAt(12.0f, 8.0f, 936.0f, 38.0f)), (Rgba8{30, 30, 42, 255}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Tavix", "Boids Mix Self-Regulation"}));
    expectNoScissorLeft("header without a plug-in");
}

TEST_F(Header, EveryButtonAndTabIsDrawnOnItsHitRectangle) {
    draw(view());
    for (const HitRegion& r : controlRegions()) {
        // Header controls are the ids from kControlPresetPrev through kControlRedo plus the view
        // tabs; every other hit region is skipped.
        const bool headerControl =
            (r.id >= kControlPresetPrev && r.id <= kControlRedo) || isViewTabControl(r.id);
        if (!headerControl) continue;
        // Each remaining control needs a fill drawn exactly on its hit rectangle.
        EXPECT_NE(buttonFill(r.id), nullptr) << "control " << r.id;
    }
}

} // namespace
