// What the overlays draw, on the recording back end: the order and dimming of the five overlays, the
// browser's rows (current, hovered, delete marks, malformed names) under the panel's clip, the
// link-slot menu's selected and hovered rows, the text fields' caret (position after a multi-byte
// character, blinking with the clock), the delete message cut between characters, and no clip left
// behind by any overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "dialog_presets.h"
#include "editor/dialogs.h"
#include "editor/tavix_ui.h"
#include "editor/text_field.h"
#include "fake_plugin.h"
#include "platform/nanovg/nanovg_recording.h"
#include "platform/os/fonts.h"

using editor_test::FakePlugin;

namespace {

// Axis-aligned bounds of a recorded op's points, in canvas units (left/top are the minima,
// right/bottom the maxima).
struct Box {
    float left, top, right, bottom;
};

// Folds every point of every contour into the box; an op with no points keeps the inverted start
// values (left 1e9, right -1e9), which match no expected rectangle.
Box boundsOf(const NVGrecordedOp& op) {
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const NVGrecordedContour& c : op.contours)
        for (const NVGrecordedPoint& p : c.points)
            b = {std::min(b.left, p.x), std::min(b.top, p.y), std::max(b.right, p.x),
                 std::max(b.bottom, p.y)};
    return b;
}

// Compares the 0..1 float channels against 0..255 integers with a tolerance under 0.6, so exactly
// one integer per channel matches: alpha 48 (about 0.188) matches 48 but not 47 or 49.
bool sameColor(const NVGcolor& c, int r, int g, int b, int a = 255) {
    auto near = [](float v, int want) { return std::fabs(v * 255.0f - static_cast<float>(want)) < 0.6f; };
    return near(c.r, r) && near(c.g, g) && near(c.b, b) && near(c.a, a);
}

// Each test gets a recording NanoVG context with the sans font, and the fake plug-in with the five
// factory presets and two user presets, one of them with a malformed byte in its name.
class DialogsDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateRecording();
        ASSERT_NE(vg, nullptr);
        // A failed assertion in SetUp stops the test before its body runs, so no test draws
        // without a font.
        font = nvgCreateFont(vg, "sans", platform::sansFontFile().c_str());
        ASSERT_GE(font, 0);
        ui.plugin = &plugin;
        editor_test::addFactoryPresets(plugin.presets);
        editor_test::addUserPreset(plugin.presets, "Warm Bus");
        editor_test::addUserPreset(plugin.presets, "Bad\xFF");
    }
    void TearDown() override { nvgDeleteRecording(vg); }

    // One frame with the overlays as the editor state has them, then a sentinel fill (to see what
    // clip the overlays leave behind).
    const std::vector<NVGrecordedOp>& draw(double time = 0.25) {
        // The time given to the view drives the caret's blink; the default of 0.25 falls in its
        // visible half.
        DialogsView view;
        buildDialogsView(ui, &plugin, time, view);
        nvgBeginFrame(vg, kCanvasWidth, kCanvasHeight, 1.0f);
        drawDialogs(vg, font, view, kCanvasRect);
        // The sentinel fill is recorded after every overlay, so its scissor shows whatever clip
        // the overlays left set.
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 1, 1);
        nvgFill(vg);
        nvgEndFrame(vg);
        const std::vector<NVGrecordedOp>& ops = nvgRecordedFrame(vg).ops;
        EXPECT_FALSE(ops.empty());
        if (!ops.empty()) {
            // The last op is the sentinel, so an inactive scissor here means every overlay that
            // clipped also reset its clip.
            EXPECT_FALSE(ops.back().scissor.active) << "an overlay left its clip behind";
        }
        return ops;
    }
    // Returns the first text op whose string matches exactly, or nullptr when none does.
    const NVGrecordedOp* textOp(const std::vector<NVGrecordedOp>& ops, const std::string& text) {
        for (const NVGrecordedOp& op : ops)
            if (op.kind == NVGrecordedKind::Text && op.text == text) return &op;
        return nullptr;
    }
    // Fills are selected by their paint's inner colour, alpha included, using the same tolerance
    // as sameColor.
    std::vector<const NVGrecordedOp*> fillsColored(const std::vector<NVGrecordedOp>& ops, int r, int g, int b,
                                                   int a) {
        std::vector<const NVGrecordedOp*> out;
        for (const NVGrecordedOp& op : ops)
            if (op.kind == NVGrecordedKind::Fill && sameColor(op.paint.innerColor, r, g, b, a))
                out.push_back(&op);
        return out;
    }
    // Measures with the same face, size and left/middle alignment as the text fields;
    // nvgTextBounds returns the horizontal advance, which predicts where the caret sits after a
    // prefix.
    float advance(const char* text, float size) {
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, size);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        return nvgTextBounds(vg, 0, 0, text, nullptr, nullptr);
    }

    NVGcontext* vg = nullptr;
    int font = -1;
    FakePlugin plugin{false};
    TavixUI ui;
};

TEST_F(DialogsDrawTest, OverlaysDrawInOrderEachDimmingTheCanvas) {
    DialogState& d = ui.dialogs;
    // All five overlays open at once, so the recording holds each one's dimming layer and title.
    d.browserOpen = d.saveDialogOpen = d.deleteConfirmOpen = d.slotMenuOpen = d.renameOpen = true;
    const auto& ops = draw();
    // The dimming layers, in drawing order: browser, save, delete, link-slot menu, rename.
    std::vector<int> alphas;
    for (const NVGrecordedOp& op : ops) {
        const Box b = boundsOf(op);
        // Only a fill covering exactly the 960 x 600 canvas counts as a dimming layer.
        if (op.kind == NVGrecordedKind::Fill && b.left == 0 && b.top == 0 && b.right == 960 &&
            b.bottom == 600)
            alphas.push_back(static_cast<int>(std::lround(op.paint.innerColor.a * 255.0f)));
    }
    EXPECT_EQ(alphas, (std::vector<int>{96, 128, 128, 96, 128}));
    std::vector<std::string> titles;
    // Each overlay is identified by one text of its own; for the browser that is the "Warm Bus"
    // row, which has no separate title.
    for (const NVGrecordedOp& op : ops)
        if (op.kind == NVGrecordedKind::Text &&
            (op.text == "Save Preset" || op.text == "Delete Preset" || op.text == "Rename Instance" ||
             op.text == "Slot 0" || op.text == "Warm Bus"))
            titles.push_back(op.text);
    EXPECT_EQ(titles, (std::vector<std::string>{"Warm Bus", "Save Preset", "Delete Preset", "Slot 0",
                                                "Rename Instance"}));

    // Without a plug-in only the three dialogs are drawn.
    DialogsView view;
    // With a null plug-in the browser and slot menu have nothing to show, while the flags alone
    // keep the text dialogs open.
    buildDialogsView(ui, nullptr, 0.0, view);
    EXPECT_FALSE(view.browser.open);
    EXPECT_FALSE(view.slotMenu.open);
    EXPECT_TRUE(view.save.open && view.deleteConfirm.open && view.rename.open);
}

TEST_F(DialogsDrawTest, BrowserRowsUnderThePanelsClip) {
    const std::string longName = "A user preset whose name runs on far past its row";
    editor_test::addUserPreset(plugin.presets, longName);
    plugin.presets.current = 2; // Wild
    ui.dialogs.browserOpen = true;
    // The hover index counts header items too, which is why Warm Bus is item 10 and not 5.
    ui.dialogs.browserHover = 10; // Warm Bus, after the User header (item 9)
    const auto& ops = draw();
    // Rows: Init header 44, Init 60, Flock header 80, Subtle 96, Wild 116, Tonal header 136, Spectral
    // Only 152, Spatial header 172, Spatial Only 188, User header 208, Warm Bus 224, Bad 244, the long
    // name 264; the content is 4 + 5 x 16 + 8 x 20 = 244 high.
    const float h = 244.0f;
    // The delete marks' left edges by row (their text's middle).
    std::map<float, float> markLeft;
    for (const NVGrecordedOp& op : ops)
        if (op.kind == NVGrecordedKind::Text && op.text == "\xC3\x97") markLeft[op.y] = op.bounds[0];
    // Three user rows: Warm Bus, the malformed name and the long name.
    ASSERT_EQ(markLeft.size(), 3u);
    int userNames = 0;
    for (const NVGrecordedOp& op : ops) {
        if (op.kind != NVGrecordedKind::Text) continue;
        float clip[4];
        // The clip comes back as x, y, width, height; false means the text was drawn with no
        // scissor at all.
        ASSERT_TRUE(nvgRecordedScissorRect(op.scissor, clip)) << op.text;
        // Every text lies under the panel's clip ...
        EXPECT_FLOAT_EQ(clip[0], 362.0f) << op.text;
        EXPECT_FLOAT_EQ(clip[1], 42.0f) << op.text;
        EXPECT_FLOAT_EQ(clip[3], h) << op.text;
        const auto mark = markLeft.find(op.y);
        // Headers, factory rows and the marks themselves keep the panel's full width of 240 (362
        // to 602); only names sharing a y with a mark are narrowed.
        if (op.text == "\xC3\x97" || mark == markLeft.end()) {
            EXPECT_FLOAT_EQ(clip[2], 240.0f) << op.text;
            continue;
        }
        // ... and a user preset's name ends before its row's delete mark.
        ++userNames;
        // The name's clip must end at or before its mark's left edge, yet leave more than 150
        // units from the text's start.
        EXPECT_LE(clip[0] + clip[2], mark->second) << op.text;
        EXPECT_GT(clip[0] + clip[2], op.x + 150.0f) << op.text << ": room for a name";
    }
    EXPECT_EQ(userNames, 3);
    const NVGrecordedOp* cut = textOp(ops, longName);
    ASSERT_NE(cut, nullptr);
    // The long name's own extent runs past the mark, so only the clip keeps the two apart.
    EXPECT_GT(cut->bounds[2], markLeft.at(cut->y)) << "the long name reaches the mark without its cut";
    const NVGrecordedOp* wild = textOp(ops, "Wild");
    ASSERT_NE(wild, nullptr);
    EXPECT_TRUE(sameColor(wild->paint.innerColor, 255, 140, 0)) << "the current preset in the accent";
    // Preset names start at 378, ten units right of headers (368); Wild's row spans 116..136, so
    // its middle is 126.
    EXPECT_FLOAT_EQ(wild->x, 378.0f);
    EXPECT_FLOAT_EQ(wild->y, 126.0f);
    const NVGrecordedOp* flock = textOp(ops, "Flock");
    ASSERT_NE(flock, nullptr);
    EXPECT_FLOAT_EQ(flock->x, 368.0f);
    // The Flock header spans 80..96, so its middle is 88.
    EXPECT_FLOAT_EQ(flock->y, 88.0f);
    EXPECT_NE(textOp(ops, "Bad\xEF\xBF\xBD"), nullptr) << "a malformed name shows U+FFFD";

    // Highlights: the current row in the accent, the hovered one faint white.
    const auto current = fillsColored(ops, 255, 140, 0, 48);
    ASSERT_EQ(current.size(), 1u);
    const Box c = boundsOf(*current[0]);
    EXPECT_NEAR(c.left, 365.0f, 0.01f);
    EXPECT_NEAR(c.top, 117.0f, 0.01f);
    EXPECT_NEAR(c.right, 599.0f, 0.01f);
    EXPECT_NEAR(c.bottom, 135.0f, 0.01f);
    const auto hovered = fillsColored(ops, 255, 255, 255, 16);
    ASSERT_EQ(hovered.size(), 1u);
    // Warm Bus spans 224..244; its hover band starts one unit in, at 225.
    EXPECT_NEAR(boundsOf(*hovered[0]).top, 225.0f, 0.01f);

    // Delete marks on the two user rows only: red on the hovered one.
    std::vector<const NVGrecordedOp*> marks;
    for (const NVGrecordedOp& op : ops)
        if (op.kind == NVGrecordedKind::Text && op.text == "\xC3\x97") marks.push_back(&op);
    ASSERT_EQ(marks.size(), 3u);
    // Marks come in drawing order, so the first is Warm Bus's (x 580, row middle 224 + 10), red
    // because its row is hovered; the next is grey at half alpha.
    EXPECT_FLOAT_EQ(marks[0]->x, 580.0f);
    EXPECT_FLOAT_EQ(marks[0]->y, 234.0f);
    EXPECT_TRUE(sameColor(marks[0]->paint.innerColor, 255, 64, 64));
    EXPECT_TRUE(sameColor(marks[1]->paint.innerColor, 128, 128, 128, 128));
}

TEST_F(DialogsDrawTest, LinkSlotMenuSelectedAndHoveredRows) {
    // Link slot 3 is the selected row; row 1 is hovered.
    plugin.set(kLinkSlot, 3.0);
    ui.dialogs.slotMenuOpen = true;
    ui.dialogs.slotMenuHover = 1;
    const auto& ops = draw();
    for (int k = 0; k < kSlotMenuRows; ++k) {
        const NVGrecordedOp* label = textOp(ops, "Slot " + std::to_string(k));
        ASSERT_NE(label, nullptr) << k;
        EXPECT_FLOAT_EQ(label->x, 126.0f);
        // Labels sit 22 units apart, with their middles starting at 499.
        EXPECT_FLOAT_EQ(label->y, 499.0f + 22.0f * static_cast<float>(k));
        const bool selected = k == 3;
        EXPECT_TRUE(selected ? sameColor(label->paint.innerColor, 255, 140, 0)
                             : sameColor(label->paint.innerColor, 224, 224, 232))
            << k;
    }
    const auto selected = fillsColored(ops, 255, 140, 0, 48);
    ASSERT_EQ(selected.size(), 1u);
    // Bands start 10 above their label's middle: the selected row 3 at 499 + 66 - 10 = 555, the
    // hovered row 1 at 521 - 10 = 511.
    EXPECT_NEAR(boundsOf(*selected[0]).top, 555.0f, 0.01f);
    const auto hovered = fillsColored(ops, 255, 255, 255, 16);
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_NEAR(boundsOf(*hovered[0]).top, 511.0f, 0.01f);

    // The panel's outline lies whole on the canvas: its lower edge and the half of its width below it
    // end above the canvas's bottom (600).
    const NVGrecordedOp* outline = nullptr;
    // The accent stroke at alpha 64 is the panel's outline; if several match, the last one drawn
    // is kept.
    for (const NVGrecordedOp& op : ops)
        if (op.kind == NVGrecordedKind::Stroke && sameColor(op.paint.innerColor, 255, 140, 0, 64))
            outline = &op;
    ASSERT_NE(outline, nullptr);
    const Box panel = boundsOf(*outline);
    EXPECT_NEAR(panel.top, 486.0f, 0.01f) << "hanging from the Link Slot dropdown";
    // Half the stroke's width extends past the path, so that half must also end by 600.
    EXPECT_LE(panel.bottom + outline->strokeWidth * 0.5f, 600.0f);
    EXPECT_GE(panel.bottom, 598.0f) << "the last row's band ends inside it";

    // The hovered row that is also the selected one shows as selected only.
    ui.dialogs.slotMenuHover = 3;
    const auto& again = draw();
    EXPECT_EQ(fillsColored(again, 255, 255, 255, 16).size(), 0u);
}

TEST_F(DialogsDrawTest, TheCaretFollowsCharactersAndBlinks) {
    struct Case {
        const char* what;
        bool rename;
        int cursor;
        double time;
        bool caret;
    };
    // The text is 4 bytes ("a", a two-byte character, "b"), and the cursor is a byte offset, so 3
    // is just after the two-byte character; the caret shows when the time's fraction is below 0.5
    // (0.25, 0.1, 0.49) and hides at 0.5 and 0.75.
    const Case cases[] = {
        {"save, after the two-byte character", false, 3, 0.25, true},
        {"save, second half of the second", false, 3, 0.75, false},
        {"save, at 0", false, 0, 7.1, true},
        {"rename, after the two-byte character", true, 3, 12.49, true},
        {"rename, second half", true, 4, 12.5, false},
    };
    for (const Case& c : cases) {
        DialogState& d = ui.dialogs;
        // Resetting the whole state keeps one case's open dialog and cursor from leaking into the
        // next.
        d = DialogState{};
        (c.rename ? d.renameOpen : d.saveDialogOpen) = true;
        (c.rename ? d.renameText : d.saveName) = "a\xC3\xA9"
                                                 "b";
        (c.rename ? d.renameCursor : d.saveCursor) = c.cursor;
        const auto& ops = draw(c.time);
        // The save and rename dialogs lay out differently: the field's left edge, top and font
        // size differ, but the text always starts 18 units in and the clip 16 units in.
        const float x0 = c.rename ? 330.0f : 350.0f;
        const float fieldTop = c.rename ? 282.0f : 280.0f;
        const float size = c.rename ? 12.0f : 14.0f;
        const NVGrecordedOp* text = textOp(ops, "a\xC3\xA9"
                                                "b");
        ASSERT_NE(text, nullptr) << c.what;
        EXPECT_FLOAT_EQ(text->x, x0 + 18.0f) << c.what;
        EXPECT_FLOAT_EQ(text->y, c.rename ? 295.0f : 292.0f) << c.what;
        EXPECT_FLOAT_EQ(text->fontSize, size) << c.what;
        float clip[4];
        ASSERT_TRUE(nvgRecordedScissorRect(text->scissor, clip)) << c.what;
        EXPECT_FLOAT_EQ(clip[0], x0 + 16.0f);
        EXPECT_FLOAT_EQ(clip[2], c.rename ? 268.0f : 228.0f);

        const auto carets = fillsColored(ops, 255, 140, 0, 255);
        ASSERT_EQ(carets.size(), c.caret ? 1u : 0u) << c.what;
        if (!c.caret) continue;
        // Cutting on the byte cursor gives the prefix before the caret, which is whole UTF-8 for
        // both cursors tested.
        const std::string before = std::string("a\xC3\xA9"
                                               "b")
                                       .substr(0, static_cast<std::size_t>(c.cursor));
        // At cursor 0 there is no prefix to measure, so the caret sits at the text's start.
        const float wantX = x0 + 18.0f + (c.cursor > 0 ? advance(before.c_str(), size) : 0.0f);
        const Box b = boundsOf(*carets[0]);
        EXPECT_NEAR(b.left, wantX, 0.01f) << c.what;
        // The caret is one unit wide and runs from 4 below the field's top down to 20 (save) or 22
        // (rename).
        EXPECT_NEAR(b.right - b.left, 1.0f, 0.01f) << c.what;
        EXPECT_NEAR(b.top, fieldTop + 4.0f, 0.01f) << c.what;
        EXPECT_NEAR(b.bottom, fieldTop + (c.rename ? 22.0f : 20.0f), 0.01f) << c.what;
        EXPECT_TRUE(carets[0]->scissor.active) << c.what;
    }
}

TEST_F(DialogsDrawTest, TheDeleteMessageIsCutBetweenCharacters) {
    ui.dialogs.deleteConfirmOpen = true;
    std::string name;
    // 200 two-byte characters: 400 bytes, far more than the message can hold.
    for (int i = 0; i < 200; ++i)
        name += "\xC3\xA9";
    ui.dialogs.deleteName = name;
    const auto& ops = draw();
    const NVGrecordedOp* message = nullptr;
    for (const NVGrecordedOp& op : ops)
        if (op.kind == NVGrecordedKind::Text && op.text.rfind("Delete \"", 0) == 0) message = &op;
    ASSERT_NE(message, nullptr);
    // The 8-byte prefix plus 75 two-byte characters is 158 bytes; a 76th character would need 160,
    // one more than fits.
    EXPECT_EQ(message->text.size(), 158u) << "8 bytes and 75 whole characters fit in 159";
    // A message cut mid-character would change under sanitizing, so equality shows the cut fell
    // between characters.
    EXPECT_EQ(utf8Sanitized(message->text), message->text);
    // x 480 is the middle of the 960-wide canvas.
    EXPECT_FLOAT_EQ(message->x, 480.0f);
    EXPECT_FLOAT_EQ(message->y, 291.0f);
}

} // namespace
