// The gestures around the editor's edits, against a stand-in plug-in that records every call: for each
// kind of edit (column drag, wheel burst, double-press reset, toggles, link-slot pick, undo, redo, A/B
// recall, preset apply) the begins, values and ends in order; a wheel burst ending after its rest or
// when another edit starts; edits made while a gesture is open; the registry sync's adoptions, which
// are not the user's; and the editor letting go of what it holds when it goes.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "flock/flock_registry.h"
#include "peer_slots.h"
#include "pugl_events.h"
#include "support/test_registry.h"

using editor_test::FakePlugin;

namespace {

double sClock = 0.0;
double testClock() {
    return sClock;
}

// "B0 B1 ... B11" for the eight sound parameters, and the same with V and E.
std::string soundParams(char kind) {
    std::string out;
    for (int i = 0; i < kNumSoundParams; ++i) {
        if (!out.empty()) out += ' ';
        out += kind + std::to_string(kLinkMap[i]);
    }
    return out;
}
// A recall or preset apply: a gesture on each sound parameter around all their values.
std::string recallLog() {
    return soundParams('B') + " " + soundParams('V') + " " + soundParams('E');
}

// Whether a log keeps every gesture whole: a begin only on a parameter whose gesture is closed, an end
// only on one whose gesture is open, and every gesture ended at the end of the log.
::testing::AssertionResult balanced(const std::string& log) {
    std::map<int, bool> open;
    std::istringstream in(log);
    std::string item;
    while (in >> item) {
        const int index = std::stoi(item.substr(1));
        if (item[0] == 'B') {
            if (open[index]) return ::testing::AssertionFailure() << "nested begin " << item << " in " << log;
            open[index] = true;
        } else if (item[0] == 'E') {
            if (!open[index])
                return ::testing::AssertionFailure() << "end without begin " << item << " in " << log;
            open[index] = false;
        }
    }
    for (const auto& [index, isOpen] : open)
        if (isOpen) return ::testing::AssertionFailure() << "gesture on " << index << " left open in " << log;
    return ::testing::AssertionSuccess();
}

class EditGesturesTest : public ::testing::Test {
public:
    void SetUp() override {
        ui.plugin = &plugin;
        ui.gestures.clock = &testClock;
        sClock = 1000.0;
        plugin.presets.AddFactory("First", "Cat", {100, 100, 20, 50, 30, 50, 0, 0});
        plugin.presets.AddFactory("Second", "Cat", {250, 40, 30, 60, 70, 80, 10, 20});
    }

    // Pointer events at canvas positions (scale 1, no offsets); each press a second after the last
    // unless given its time.
    void press(float x, float y) { pointer.press(x, y); }
    void press(float x, float y, double time) { pointer.press(x, y, time); }
    void release() { pointer.release(); }
    void click(float x, float y) {
        pointer.press(x, y);
        pointer.release(x, y);
    }
    void move(float x, float y) { pointer.move(x, y); }
    // A wheel notch over (x, y) at the editor clock's `time`.
    void notch(float x, float y, double time, double dy = 1.0) {
        sClock = time;
        pointer.scroll(x, y, dy);
    }
    // A frame of the editor loop at the editor clock's `time`: a resting wheel burst ends.
    void frame(double time) {
        sClock = time;
        ui.endRestingWheelBurst();
    }
    void ctrlZ(bool shift) {
        PuglKeyEvent e{};
        e.type = PUGL_KEY_PRESS;
        e.key = 'z';
        e.keycode = 52;
        e.symbol = 0x7a;
        e.state = shift ? PUGL_MOD_CTRL | PUGL_MOD_SHIFT : PUGL_MOD_CTRL;
        ui.onKey(e, true);
        e.type = PUGL_KEY_RELEASE;
        ui.onKey(e, false);
    }
    // The x of column k's middle.
    static float column(int k) { return 74.0f + 116.0f * static_cast<float>(k); }

    FakePlugin plugin{false};
    TavixUI ui;
    editor_test::PointerSession<TavixUI> pointer{ui};
};

TEST_F(EditGesturesTest, EachKindOfEditReachesThePlugInInsideItsGestures) {
    struct Row {
        const char* what;
        void (*prepare)(EditGesturesTest& t); // the state before the edit (its calls are not counted)
        void (*edit)(EditGesturesTest& t);
        std::string log;
    };
    const Row rows[] = {
        {"a column drag: one gesture from the press to the release", nullptr,
         [](EditGesturesTest& t) {
             t.press(column(1), 200);
             t.move(column(1), 250);
             t.move(column(1), 300);
             t.move(column(1), 264);
             t.release();
         },
         "B1 V1 V1 V1 E1"},
        {"a press and release without motion: no edit, no gesture", nullptr,
         [](EditGesturesTest& t) { t.click(column(2), 200); }, ""},
        {"a double press: the reset alone, as one gesture (the first press moved nothing)", nullptr,
         [](EditGesturesTest& t) {
             t.press(column(3), 200, 50.0);
             t.release();
             t.press(column(3), 200, 50.2);
             t.release();
         },
         "B3 V3 E3"},
        {"a wheel burst: one gesture, ended once the wheel has rested half a second", nullptr,
         [](EditGesturesTest& t) {
             t.notch(column(2), 300, 1000.0);
             t.notch(column(2), 300, 1000.1);
             t.notch(column(2), 300, 1000.35, -1.0);
             t.frame(1000.8); // 0.45 s of rest: the burst goes on
             t.notch(column(2), 300, 1000.9);
             t.frame(1001.3);
             t.frame(1001.45); // more than 0.5 s of rest
         },
         "B2 V2 V2 V2 V2 E2"},
        {"a wheel burst ended by another edit", nullptr,
         [](EditGesturesTest& t) {
             t.notch(column(4), 300, 1000.0);
             t.click(913, 26); // BYPASS
             t.frame(1002.0);
         },
         "B4 V4 E4 B8 V8 E8"},
        {"the wheel moving to another column starts a burst there", nullptr,
         [](EditGesturesTest& t) {
             t.notch(column(4), 300, 1000.0);
             t.notch(column(5), 300, 1000.1);
             t.frame(1001.0);
         },
         "B4 V4 E4 B5 V5 E5"},
        {"a drag started during a wheel burst", nullptr,
         [](EditGesturesTest& t) {
             t.notch(column(0), 300, 1000.0);
             t.press(column(0), 200);
             t.move(column(0), 260);
             t.release();
             t.frame(1002.0);
         },
         "B0 V0 E0 B0 V0 E0"},
        {"the wheel over the column being dragged turns it inside the drag's gesture", nullptr,
         [](EditGesturesTest& t) {
             t.press(column(6), 200);
             t.notch(column(6), 300, 1000.0);
             t.move(column(6), 260);
             t.release();
             t.frame(1002.0);
         },
         "B10 V10 V10 E10"},
        {"Pin Center", nullptr, [](EditGesturesTest& t) { t.click(60, 473); }, "B6 V6 E6"},
        {"Link Params", nullptr, [](EditGesturesTest& t) { t.click(267, 473); }, "B9 V9 E9"},
        {"a link-slot pick", [](EditGesturesTest& t) { t.click(164, 473); },
         [](EditGesturesTest& t) { t.click(150, 553); }, "B7 V7 E7"},
        {"snapshot A recalled", [](EditGesturesTest& t) { t.click(586, 26); },
         [](EditGesturesTest& t) { t.click(562, 26); }, recallLog()},
        {"snapshot B, never filled: nothing is recalled", nullptr,
         [](EditGesturesTest& t) { t.click(586, 26); }, ""},
        {"undo after a drag",
         [](EditGesturesTest& t) {
             t.press(column(1), 200);
             t.move(column(1), 300);
             t.release();
         },
         [](EditGesturesTest& t) { t.click(650, 26); }, recallLog()},
        {"Ctrl+Z and Ctrl+Shift+Z",
         [](EditGesturesTest& t) {
             t.press(column(1), 200);
             t.move(column(1), 300);
             t.release();
         },
         [](EditGesturesTest& t) {
             t.ctrlZ(false);
             t.ctrlZ(true);
         },
         recallLog() + " " + recallLog()},
        {"the next preset", nullptr, [](EditGesturesTest& t) { t.click(497, 26); },
         soundParams('B') + " " + soundParams('E')},
        {"Ctrl+Z during a drag that has not moved yet: the recall opens the drag's gesture, which the "
         "dragged parameter stays in",
         [](EditGesturesTest& t) {
             t.press(column(2), 200);
             t.move(column(2), 300);
             t.release();
             t.press(column(1), 200);
         },
         [](EditGesturesTest& t) {
             t.ctrlZ(false);
             t.move(column(1), 250);
             t.release();
         },
         "B0 B1 B2 B3 B4 B5 B10 B11 " + soundParams('V') + " E0 E2 E3 E4 E5 E10 E11 V1 E1"},
        {"Ctrl+Z during a drag that has moved: the dragged parameter stays in the drag's gesture",
         [](EditGesturesTest& t) {
             t.press(column(2), 200);
             t.move(column(2), 300);
             t.release();
             t.press(column(1), 200);
             t.move(column(1), 280);
         },
         [](EditGesturesTest& t) {
             t.ctrlZ(false);
             t.move(column(1), 250);
             t.release();
         },
         "B0 B2 B3 B4 B5 B10 B11 " + soundParams('V') + " E0 E2 E3 E4 E5 E10 E11 V1 E1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ui.gestures = EditGestures{};
        ui.gestures.clock = &testClock;
        ui.history = SnapshotHistory{};
        ui.dialogs = DialogState{};
        if (row.prepare) row.prepare(*this);
        plugin.clearRecord();
        row.edit(*this);
        EXPECT_EQ(plugin.editLog(), row.log);
        // The preparing calls and the edit together leave no gesture open.
        EXPECT_EQ(ui.gestures.dragParam, -1);
        EXPECT_EQ(ui.gestures.wheelParam, -1);
    }
}

TEST(EditGestures, TheRegistrySyncsAdoptionsAreSingleEdits) {
    tavix::test::TestRegistry registry;
    FakePlugin plugin;
    ASSERT_TRUE(plugin.shm.isOpen());
    TavixUI ui;
    ui.plugin = &plugin;
    ui.gestures.clock = &testClock;
    plugin.set(kLinkParams, 1.0);
    float shared[kNumSoundParams];
    std::copy(std::begin(editor_test::kDefaultRecord), std::end(editor_test::kDefaultRecord), shared);
    shared[1] = 0.4f; // Separation 40 %
    editor_test::publishGroup(*plugin.shm.registry(), 0, shared);
    ui.pollAndSyncSHM();
    EXPECT_EQ(plugin.editLog(), "V1") << "no gesture: the group's value is not the user's edit";

    // A wheel burst on the Cohesion column goes on while another instance's edit of Separation
    // arrives; adopting it does not end the burst.
    plugin.clearRecord();
    sClock = 1000.0;
    editor_test::PointerSession<TavixUI>{ui}.scroll(74.0f + 3 * 116.0f, 300, 1.0);
    shared[1] = 0.9f;
    shared[3] = 0.51f; // the burst's notch, which the editor published
    editor_test::publishGroup(*plugin.shm.registry(), 0, shared);
    ui.pollAndSyncSHM();
    sClock = 1000.2;
    ui.endRestingWheelBurst();
    sClock = 1001.0;
    ui.endRestingWheelBurst();
    EXPECT_EQ(plugin.editLog(), "B3 V3 V1 E3");
}

// Every edit in any order keeps every gesture whole, and what the editor holds when it goes it lets
// go of.
TEST_F(EditGesturesTest, NoSequenceOfEditsNestsOrLeavesAGesture) {
    const std::vector<void (*)(EditGesturesTest&)> steps = {
        [](EditGesturesTest& t) { t.press(column(1), 200); },
        [](EditGesturesTest& t) { t.move(column(1), 300); },
        [](EditGesturesTest& t) { t.release(); },
        [](EditGesturesTest& t) { t.notch(column(1), 300, sClock + 0.1); },
        [](EditGesturesTest& t) { t.notch(column(2), 300, sClock + 0.1); },
        [](EditGesturesTest& t) { t.frame(sClock + 0.6); },
        [](EditGesturesTest& t) { t.ctrlZ(false); },
        [](EditGesturesTest& t) { t.ctrlZ(true); },
        [](EditGesturesTest& t) { t.click(562, 26); },
        [](EditGesturesTest& t) { t.click(586, 26); },
        [](EditGesturesTest& t) { t.click(497, 26); },
        [](EditGesturesTest& t) { t.click(913, 26); },
        [](EditGesturesTest& t) { t.press(column(1), 200, t.pointer.clock + 0.1); },
    };
    // Every ordered pair of steps after every step, then the editor goes.
    for (std::size_t a = 0; a < steps.size(); ++a) {
        for (std::size_t b = 0; b < steps.size(); ++b) {
            for (std::size_t c = 0; c < steps.size(); ++c) {
                plugin.clearRecord();
                steps[a](*this);
                steps[b](*this);
                steps[c](*this);
                ui.endEditGestures();
                ASSERT_TRUE(balanced(plugin.editLog())) << a << " " << b << " " << c;
                release();
                ASSERT_EQ(ui.gestures.dragParam, -1);
                ASSERT_EQ(ui.gestures.wheelParam, -1);
            }
        }
    }
}

} // namespace
