// The editor's input against a stand-in plug-in, through the same handlers the window layer's events
// reach: what a press on each control does (with and without a plug-in), the double press and its
// 0.35 s window, column drags with their undo entries, the wheel, the resize grip's reports and
// limits, and the keys: the editor's shortcuts, what reaches the host (through a recording link in
// place of the host's window) and where the keyboard focus goes.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editor/control_actions.h"
#include "editor/hit_regions.h"
#include "editor/parameter_columns.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "pugl_events.h"

using editor_test::FakePlugin;

namespace {

constexpr std::uint32_t kSymbolA = 0x61; // the key symbols of the letters a and z
constexpr std::uint32_t kSymbolZ = 0x7a;
constexpr std::uint32_t kKeycodeA = 38;
constexpr std::uint32_t kKeycodeZ = 52;

// Stands in for the host's window: records the keys handed on and the focus requests.
struct RecordingKeyboard final : KeyboardLink {
    struct Forwarded {
        KeyInput key;
        bool press;
    };
    void forwardKey(const KeyInput& key, bool press) override { forwarded.push_back({key, press}); }
    void takeFocus() override { ++focusTaken; }
    void returnFocus() override { ++focusReturned; }

    std::vector<Forwarded> forwarded;
    int focusTaken = 0;
    int focusReturned = 0;
};

// An editor at scale 1 with no offsets (canvas units are view pixels), with or without its plug-in.
class EditorInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui.plugin = &plugin;
        ui.keyboardLink = &keyboard;
    }

    // A press a second after the last one (never a double press), or at `time`.
    void press(float x, float y) { pointer.press(x, y); }
    void press(float x, float y, double time) { pointer.press(x, y, time); }
    void release(float x = 0.0f, float y = 0.0f) { pointer.release(x, y); }
    void move(float x, float y) { pointer.move(x, y); }
    void scroll(float x, float y, double dy) { pointer.scroll(x, y, dy); }
    void pointerOut() {
        PuglCrossingEvent e{};
        e.type = PUGL_POINTER_OUT;
        ui.onPointerOut(e);
    }
    void key(bool down, std::uint32_t keyValue, std::uint32_t keycode, std::uint32_t mods,
             std::uint32_t symbol) {
        PuglKeyEvent e{};
        e.type = down ? PUGL_KEY_PRESS : PUGL_KEY_RELEASE;
        e.key = keyValue;
        e.keycode = keycode;
        e.state = mods;
        e.symbol = symbol;
        e.nativeState = mods == 0 ? 0u : 0x2004u; // what the server sent, handed on as it is
        e.nativeTime = 4242;
        e.xRoot = 77;
        e.yRoot = 88;
        ui.onKey(e, down);
    }
    // A press and release of Ctrl+Z (with Shift: Ctrl+Shift+Z).
    void ctrlZ(bool shift) {
        const std::uint32_t mods = shift ? PUGL_MOD_CTRL | PUGL_MOD_SHIFT : PUGL_MOD_CTRL;
        key(true, 'z', kKeycodeZ, mods, kSymbolZ);
        key(false, 'z', kKeycodeZ, mods, kSymbolZ);
    }

    // The value last sent for a parameter, or NaN.
    double lastSent(int index) const {
        for (int i = std::min(plugin.sendCount, FakePlugin::kMaxSends) - 1; i >= 0; --i)
            if (plugin.sends[static_cast<std::size_t>(i)].index == index)
                return plugin.sends[static_cast<std::size_t>(i)].normalized;
        return std::nan("");
    }

    // A column drag of column `k` from the middle of the plot to height `toY`.
    void dragColumn(int k, float toY) {
        const float x = 74.0f + 116.0f * static_cast<float>(k);
        press(x, 200.0f);
        move(x, toY);
        release(x, toY);
    }

    FakePlugin plugin{false};
    TavixUI ui;
    RecordingKeyboard keyboard;
    editor_test::PointerSession<TavixUI> pointer{ui};
};

// ---------------------------------------------------------------------------------------------------
// Presses

TEST_F(EditorInputTest, APressOnEachControlDoesItsAction) {
    plugin.presets.AddFactory("First", "Cat", {100, 100, 20, 50, 30, 50, 0, 0});
    plugin.presets.AddFactory("Second", "Cat", {250, 40, 30, 60, 70, 80, 10, 20});
    struct Row {
        const char* what;
        float x, y;
        void (*check)(const TavixUI& ui, const FakePlugin& plugin);
    };
    const Row rows[] = {
        {"BYPASS on", 913, 26,
         [](const TavixUI&, const FakePlugin& p) { EXPECT_EQ(p.GetParamValue(kBypass), 1.0); }},
        {"BYPASS off", 913, 26,
         [](const TavixUI&, const FakePlugin& p) { EXPECT_EQ(p.GetParamValue(kBypass), 0.0); }},
        {"Pin Center on", 60, 473,
         [](const TavixUI&, const FakePlugin& p) { EXPECT_EQ(p.GetParamValue(kPinCenter), 1.0); }},
        {"Pin Center off", 60, 473,
         [](const TavixUI&, const FakePlugin& p) { EXPECT_EQ(p.GetParamValue(kPinCenter), 0.0); }},
        {"Waterfall tab", 568 + 2 * 64 + 30, 60,
         [](const TavixUI& ui, const FakePlugin& p) {
             EXPECT_EQ(ui.viewMode, kViewWaterfall);
             EXPECT_TRUE(p.analyzerOn);
         }},
        {"Boids tab", 568 + 4 * 64 + 30, 60,
         [](const TavixUI& ui, const FakePlugin& p) {
             EXPECT_EQ(ui.viewMode, kViewBoids);
             EXPECT_FALSE(p.analyzerOn);
         }},
        {"next preset", 497, 26,
         [](const TavixUI&, const FakePlugin& p) {
             EXPECT_EQ(p.presets.GetCurrentIndex(), 1);
             EXPECT_EQ(p.GetParamValue(kIntensity), 250.0);
             EXPECT_EQ(p.GetParamValue(kCrestSpread), 20.0);
         }},
        {"previous preset", 372, 26,
         [](const TavixUI&, const FakePlugin& p) {
             EXPECT_EQ(p.presets.GetCurrentIndex(), 0);
             EXPECT_EQ(p.GetParamValue(kIntensity), 100.0);
         }},
        {"snapshot B", 586, 26,
         [](const TavixUI& ui, const FakePlugin&) {
             EXPECT_EQ(ui.history.abCurrent, 1);
             EXPECT_TRUE(ui.history.abValid[0]);
         }},
        {"copy to A", 617, 26,
         [](const TavixUI& ui, const FakePlugin&) { EXPECT_EQ(ui.history.abCurrent, 1); }},
        {"Link Params", 267, 473,
         [](const TavixUI&, const FakePlugin& p) { EXPECT_EQ(p.GetParamValue(kLinkParams), 1.0); }},
        {"preset name", 430, 26,
         [](const TavixUI& ui, const FakePlugin&) {
             EXPECT_TRUE(ui.dialogs.browserOpen);
             EXPECT_EQ(ui.dialogs.browserScroll, 0.0f);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        press(row.x, row.y);
        release(row.x, row.y);
        row.check(ui, plugin);
        ui.dialogs = DialogState{};
    }
    EXPECT_EQ(ui.hoverId, kControlNone) << "a press never changes the hover";

    // BYPASS and Pin Center are no sound parameters: nothing goes to the link group.
    plugin.clearRecord();
    press(913, 26);
    press(60, 473);
    EXPECT_EQ(plugin.sendCount, 2);
    EXPECT_EQ(plugin.publishAttempts, 0);
}

TEST_F(EditorInputTest, DialogsAndMenusOpenFromTheirControls) {
    plugin.presets.AddFactory("Wide", "Cat", {});
    press(529, 26);
    EXPECT_TRUE(ui.dialogs.saveDialogOpen);
    EXPECT_EQ(ui.dialogs.saveName, "Wide (Copy)");
    EXPECT_EQ(ui.dialogs.saveCursor, 11);
    ui.dialogs.saveDialogOpen = false;

    press(164, 473);
    EXPECT_TRUE(ui.dialogs.slotMenuOpen);
    EXPECT_EQ(ui.dialogs.slotMenuHover, -1);
    ui.dialogs.slotMenuOpen = false;

    // The instance name: a press at (300, 39) lies in its region and arms the double press.
    press(300, 39, 10.0);
    EXPECT_FALSE(ui.dialogs.renameOpen);
    EXPECT_EQ(ui.lastClickId, kControlInstanceName);
    press(300, 39, 10.2);
    EXPECT_TRUE(ui.dialogs.renameOpen);
    EXPECT_EQ(ui.dialogs.renameText, "Fake");
    EXPECT_EQ(ui.dialogs.renameCursor, 4);
    EXPECT_EQ(plugin.sendCount, 0);
}

TEST_F(EditorInputTest, WithoutAPlugInOnlyTheLogoAndThePointerAct) {
    ui.plugin = nullptr;
    press(30, 20);
    EXPECT_TRUE(ui.showMakerSubtitle) << "the logo works without a plug-in";
    press(50, 41);
    EXPECT_FALSE(ui.showMakerSubtitle);
    press(913, 26);
    press(74, 200);
    move(74, 300);
    scroll(74, 300, 1.0);
    EXPECT_FALSE(ui.dragging);
    EXPECT_EQ(ui.hoverId, kControlNone);
    EXPECT_TRUE(ui.pointerInside);
    EXPECT_FLOAT_EQ(ui.mouseY, 300.0f);
    ctrlZ(false);
    ASSERT_EQ(keyboard.forwarded.size(), 2u) << "Ctrl+Z is an ordinary key without a plug-in";
    EXPECT_EQ(plugin.sendCount, 0);

    // A press with a plug-in on the logo toggles it too, and nothing else.
    ui.plugin = &plugin;
    press(18, 9);
    EXPECT_TRUE(ui.showMakerSubtitle);
    press(750, 20);
    EXPECT_EQ(plugin.sendCount, 0);
}

// ---------------------------------------------------------------------------------------------------
// The double press

TEST(DoublePress, TheWindowTheControlAndTheLastPress) {
    struct Press {
        ControlId id;
        double time;
        bool isDouble;
    };
    struct Row {
        const char* what;
        std::vector<Press> presses;
    };
    const Row rows[] = {
        {"0.2 s apart", {{225, 1.0, false}, {225, 1.2, true}}},
        {"0.4 s apart", {{225, 1.0, false}, {225, 1.4, false}}},
        {"just inside", {{3, 1.0, false}, {3, 1.3499, true}}},
        {"exactly 0.35 s", {{3, 1.0, false}, {3, 1.35, false}}},
        {"another control between", {{225, 1.0, false}, {2, 1.1, false}, {225, 1.2, false}}},
        {"a third press", {{5, 1.0, false}, {5, 1.3, true}, {5, 1.6, true}}},
        {"after a slow pair", {{5, 1.0, false}, {5, 2.0, false}, {5, 2.1, true}}},
    };
    for (const Row& row : rows) {
        TavixUI ui;
        for (const Press& p : row.presses)
            EXPECT_EQ(registerPress(ui, p.id, p.time), p.isDouble) << row.what << " at " << p.time;
    }
}

TEST_F(EditorInputTest, OnlyTheNameAndTheColumnsTakePartInTheDoublePress) {
    press(300, 39, 5.0);
    press(913, 26, 5.1); // BYPASS
    press(300, 39, 5.2);
    EXPECT_TRUE(ui.dialogs.renameOpen) << "a press on BYPASS leaves the last press alone";
}

TEST_F(EditorInputTest, ADoublePressOnAColumnResetsItsParameter) {
    plugin.set(kSeparation, 40.0);
    // The first press starts an ordinary drag; its release commits it.
    press(190, 300, 7.0);
    EXPECT_TRUE(ui.dragging);
    release();
    EXPECT_EQ(ui.history.undoCount, 2);
    EXPECT_EQ(plugin.sendCount, 0) << "a press sends nothing";
    press(190, 300, 7.2);
    EXPECT_FALSE(ui.dragging) << "a double press starts no drag";
    EXPECT_EQ(plugin.sendCount, 1);
    EXPECT_DOUBLE_EQ(lastSent(kSeparation), 1.0) << "Separation's default, 100 of 0..100";
    EXPECT_EQ(plugin.publishAttempts, 1) << "a sound parameter goes to the link group";
    release();
    EXPECT_EQ(ui.history.undoCount, 2) << "no undo entry";
}

// ---------------------------------------------------------------------------------------------------
// Column drags

TEST_F(EditorInputTest, ADragSendsTheHeightOfThePointer) {
    struct Row {
        float y;
        double value;
    };
    const Row rows[] = {{20, 1.0}, {84, 1.0}, {264, 0.5}, {444, 0.0}, {590, 0.0}, {174, 0.75}};
    for (const Row& row : rows) {
        plugin.clearRecord();
        dragColumn(6, row.y); // Crest
        EXPECT_EQ(plugin.sendCount, 1) << row.y;
        EXPECT_DOUBLE_EQ(lastSent(kCrest), row.value) << row.y;
        EXPECT_EQ(plugin.publishAttempts, 1) << row.y;
    }
    EXPECT_EQ(ui.history.undoCount, 12) << "two entries per drag";
}

TEST_F(EditorInputTest, ADragFollowsItsColumnAndKeepsTheHover) {
    move(74, 200);
    EXPECT_EQ(ui.hoverId, 0);
    press(74, 200);
    EXPECT_EQ(ui.dragId, 0);
    move(600, 264); // over column 5, and then the top bar
    move(650, 26);
    EXPECT_EQ(ui.hoverId, 0) << "the hover stays while dragging";
    EXPECT_EQ(plugin.sendCount, 2);
    EXPECT_DOUBLE_EQ(plugin.sends[0].normalized, 0.5);
    EXPECT_EQ(plugin.sends[1].index, kIntensity);
    EXPECT_DOUBLE_EQ(plugin.sends[1].normalized, 1.0);
    release();
    EXPECT_FALSE(ui.dragging);
    EXPECT_EQ(ui.dragId, kControlNone);
    move(650, 26);
    EXPECT_EQ(ui.hoverId, kControlUndo);

    // Undo brings Intensity back; the history's second entry holds the value after the drag.
    ctrlZ(false);
    EXPECT_DOUBLE_EQ(plugin.GetParamValue(kIntensity), 100.0);
    ctrlZ(true);
    EXPECT_DOUBLE_EQ(plugin.GetParamValue(kIntensity), 300.0);
}

TEST_F(EditorInputTest, TheCanvasPositionComesFromTheScaleAndOffsets) {
    ui.uiScale = 2.0f;
    ui.offsetX = 20.0f;
    ui.offsetY = -10.0f;
    // View pixel (2 x (190 + 20), 2 x (264 - 10)) is canvas (190, 264): column 1 at half height.
    press(420, 508);
    move(420, 508);
    EXPECT_EQ(ui.dragId, 1);
    EXPECT_DOUBLE_EQ(lastSent(kSeparation), 0.5);
}

// ---------------------------------------------------------------------------------------------------
// The wheel

TEST_F(EditorInputTest, WheelStepsAndTheirLimits) {
    struct Row {
        const char* what;
        int index;
        double start; // plain value
        std::vector<double> notches;
        std::vector<double> sent;
    };
    const Row rows[] = {
        {"three notches up from 0.5", kSeparation, 50.0, {1, 1, 1}, {0.51, 0.52, 0.53}},
        {"one notch at 0.995", kSeparation, 99.5, {1}, {1.0}},
        {"at the top", kAlignment, 100.0, {1}, {1.0}},
        {"down at 0.005", kCohesion, 0.5, {-1}, {0.0}},
        {"down at the bottom", kCrest, -100.0, {-1}, {0.0}},
        {"Crest from 0", kCrest, 0.0, {-1, -1}, {0.49, 0.48}},
        {"sideways", kReactivity, 50.0, {0.0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        plugin.set(row.index, row.start);
        plugin.clearRecord();
        int column = 0;
        while (kSpecLines[column].paramIndex != row.index)
            ++column;
        for (double dy : row.notches)
            scroll(74.0f + 116.0f * static_cast<float>(column), 300.0f, dy);
        ASSERT_EQ(plugin.sendCount, static_cast<int>(row.sent.size()));
        for (std::size_t i = 0; i < row.sent.size(); ++i) {
            EXPECT_EQ(plugin.sends[i].index, row.index);
            EXPECT_NEAR(plugin.sends[i].normalized, row.sent[i], 1e-12);
        }
    }
    EXPECT_EQ(ui.history.undoCount, 0) << "the wheel takes no undo entry";

    // Outside the columns the wheel does nothing; over them it works with the link-slot menu open.
    plugin.clearRecord();
    scroll(500, 26, 1.0);
    scroll(500, 450, 1.0);
    EXPECT_EQ(plugin.sendCount, 0);
    ui.dialogs.slotMenuOpen = true;
    scroll(74, 300, 1.0);
    EXPECT_EQ(plugin.sendCount, 1);
}

// ---------------------------------------------------------------------------------------------------
// The resize grip

TEST_F(EditorInputTest, TheGripReportsPastFivePixelsAndStopsAtItsLimits) {
    struct Move {
        float px;    // view pixels; the press was at 940
        float scale; // expected
        int width;   // expected size of the view
        int height;
        bool reported; // the host is asked for it (and the saved size takes it)
    };
    const Move moves[] = {
        {945.625f, 1.005859375f, 965, 603, false},  // 5 pixels wider: not yet
        {946.5625f, 1.0068359375f, 966, 604, true}, // 6 pixels wider: reported
        {946.5625f + 96.0f, 1.1068359375f, 1062, 664, true},
        {946.5625f + 99.0f, 1.1099609375f, 1065, 665, false}, // 3 more: the scale moves, no report
        {-5000.0f, 0.5f, 480, 300, true},
        {-5100.0f, 0.5f, 480, 300, false},
        {90000.0f, 4.0f, 3840, 2400, true},
    };
    press(940, 570);
    ASSERT_TRUE(ui.gripResizing);
    EXPECT_EQ(ui.lastSentWidth, 960);
    EXPECT_EQ(ui.lastSentHeight, 600);
    for (const Move& m : moves) {
        SCOPED_TRACE(m.px);
        plugin.savedWidth = -1;
        move(m.px, 300);
        EXPECT_FLOAT_EQ(ui.uiScale, m.scale);
        EXPECT_EQ(plugin.savedWidth, m.reported ? m.width : -1);
        if (m.reported) {
            EXPECT_EQ(plugin.savedHeight, m.height);
            EXPECT_EQ(ui.lastSentWidth, m.width);
            // Re-based where the size was held at a limit; else the press stays the start.
            const bool held = m.scale == 0.5f || m.scale == 4.0f;
            EXPECT_FLOAT_EQ(ui.gripStartX, held ? m.px : 940.0f);
        }
    }
    release();
    EXPECT_FALSE(ui.gripResizing);
    EXPECT_EQ(plugin.savedWidth, 3840);
    EXPECT_EQ(plugin.savedHeight, 2400);

    // The example of a drag from scale 1.0: 96 pixels give 1.1 and 1056 x 660.
    ui.uiScale = 1.0f;
    press(940, 570);
    move(1036, 570);
    EXPECT_FLOAT_EQ(ui.uiScale, 1.1f);
    EXPECT_EQ(plugin.savedWidth, 1056);
    EXPECT_EQ(plugin.savedHeight, 660);
    release();
    EXPECT_EQ(plugin.savedWidth, 1056);

    // Drags made of many motions, as a pointer sends them, land on the whole pixel: no step's rounding
    // is carried into the next, and 1.05 (a float a hair below it) still gives 1008 x 630.
    struct Drag {
        int pixels;
        int width, height;
    };
    for (const int step : {1, 4, 7, 8, 9}) {
        for (const Drag& d : {Drag{48, 1008, 630}, Drag{96, 1056, 660}, Drag{480, 1440, 900},
                              Drag{960, 1920, 1200}, Drag{2880, 3840, 2400}}) {
            ui.uiScale = 1.0f;
            press(940, 570);
            for (int x = 940 + step; x < 940 + d.pixels; x += step)
                move(static_cast<float>(x), 570);
            move(static_cast<float>(940 + d.pixels), 570);
            release();
            EXPECT_EQ(plugin.savedWidth, d.width) << d.pixels << " pixels in steps of " << step;
            EXPECT_EQ(plugin.savedHeight, d.height) << d.pixels << " pixels in steps of " << step;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Keys and the keyboard focus

TEST_F(EditorInputTest, KeysTheEditorDoesNotTakeGoToTheHostAsTheyCame) {
    dragColumn(0, 264);
    const int afterDrag = plugin.sendCount;

    // Ctrl+Z undoes; neither its press nor its release reaches the host.
    ctrlZ(false);
    EXPECT_EQ(plugin.sendCount, afterDrag + kNumSoundParams);
    EXPECT_EQ(ui.history.undoCursor, 0);
    // Ctrl+Shift+Z redoes, known by the unshifted symbol; an upper-case Z counts as well.
    ctrlZ(true);
    EXPECT_EQ(ui.history.undoCursor, 1);
    key(true, 'Z', kKeycodeZ, PUGL_MOD_CTRL, kSymbolZ);
    key(false, 'Z', kKeycodeZ, PUGL_MOD_CTRL, kSymbolZ);
    EXPECT_EQ(ui.history.undoCursor, 0);
    EXPECT_TRUE(keyboard.forwarded.empty());

    // Other keys, Ctrl combinations included, go to the host with their press and release.
    key(true, 'a', kKeycodeA, PUGL_MOD_CTRL, kSymbolA);
    key(false, 'a', kKeycodeA, PUGL_MOD_CTRL, kSymbolA);
    key(true, 'z', kKeycodeZ, 0, kSymbolZ);
    key(false, 'z', kKeycodeZ, 0, kSymbolZ);
    ASSERT_EQ(keyboard.forwarded.size(), 4u);
    const RecordingKeyboard::Forwarded& first = keyboard.forwarded[0];
    EXPECT_TRUE(first.press);
    EXPECT_EQ(first.key.keycode, kKeycodeA);
    EXPECT_EQ(first.key.nativeState, 0x2004u);
    EXPECT_EQ(first.key.nativeTime, 4242u);
    EXPECT_EQ(first.key.rootX, 77);
    EXPECT_FALSE(keyboard.forwarded[1].press);
    EXPECT_EQ(keyboard.forwarded[3].key.keycode, kKeycodeZ);
    EXPECT_EQ(ui.history.undoCursor, 0) << "z without Ctrl is no shortcut";

    // A key without a symbol in the keyboard map is not handed on.
    key(true, 0, 200, 0, 0);
    key(false, 0, 200, 0, 0);
    EXPECT_EQ(keyboard.forwarded.size(), 4u);
}

TEST_F(EditorInputTest, KeysWithTheDialogsAndMenusOpen) {
    dragColumn(0, 264);
    enum Undo { kUndoes, kNoUndo, kTheDialogs }; // kTheDialogs: the open dialog's own handling decides
    struct Row {
        const char* what;
        bool DialogState::*flag;
        Undo ctrlZ;
        bool releasesToHost; // a release of a key the editor did not take reaches the host
    };
    const Row rows[] = {
        {"rename dialog", &DialogState::renameOpen, kUndoes, false},
        {"save dialog", &DialogState::saveDialogOpen, kNoUndo, false},
        {"delete confirmation", &DialogState::deleteConfirmOpen, kTheDialogs, false},
        {"preset browser", &DialogState::browserOpen, kUndoes, true},
        {"link-slot menu", &DialogState::slotMenuOpen, kUndoes, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ui.history.undoCursor = 1;
        ui.dialogs = DialogState{};
        ui.dialogs.*row.flag = true;
        keyboard.forwarded.clear();
        plugin.clearRecord();

        ctrlZ(false);
        if (row.ctrlZ != kTheDialogs) {
            const bool undoes = row.ctrlZ == kUndoes;
            EXPECT_EQ(ui.history.undoCursor, undoes ? 0 : 1);
            EXPECT_EQ(plugin.sendCount, undoes ? kNumSoundParams : 0);
            if (undoes) {
                EXPECT_TRUE(keyboard.forwarded.empty()) << "the release of a taken press is taken";
            }
        }

        // A release whose press came before the overlay opened.
        keyboard.forwarded.clear();
        key(false, 'a', kKeycodeA, 0, kSymbolA);
        EXPECT_EQ(keyboard.forwarded.size(), row.releasesToHost ? 1u : 0u);
        if (row.releasesToHost) {
            key(true, 'a', kKeycodeA, 0, kSymbolA);
            EXPECT_EQ(keyboard.forwarded.size(), 2u) << "the menus take no keys";
        }
    }
}

TEST_F(EditorInputTest, TheKeyboardFocusFollowsPressesDialogsAndThePointer) {
    press(750, 20);
    EXPECT_EQ(keyboard.focusTaken, 1) << "a press in the editor takes the focus";
    pointerOut();
    EXPECT_EQ(keyboard.focusReturned, 1) << "leaving with no dialog open gives it back";
    EXPECT_FALSE(ui.pointerInside);

    // A double press opens the rename dialog: the focus is taken again for it.
    press(200, 40, 3.0);
    press(200, 40, 3.1);
    ASSERT_TRUE(ui.dialogs.renameOpen);
    EXPECT_EQ(keyboard.focusTaken, 4);
    pointerOut();
    EXPECT_EQ(keyboard.focusReturned, 1) << "the dialog keeps the keyboard";

    // The dialog closes: the focus goes back to the host with the event that closed it.
    ui.dialogs.renameOpen = false;
    move(500, 500);
    EXPECT_EQ(keyboard.focusReturned, 2);
    move(510, 500);
    EXPECT_EQ(keyboard.focusReturned, 2);
}

} // namespace
