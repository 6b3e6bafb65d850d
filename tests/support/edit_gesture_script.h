// A user's edits of every kind, made with the pointer on a built module's editor as the X server
// delivers it, and what the host must get for them: whole gestures. The module tests of both formats
// run it with their own host.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/gesture_log.h"
#include "support/x11_probe.h"

namespace tavix::test {

struct EditGestureHost {
    Display* display = nullptr;
    Window editor = 0; // the editor's window, at scale 1 (window pixels are canvas units)
    // The host's log of edits ("begin 3", "perform 3", "end 3").
    const std::vector<std::string>* edits = nullptr;
    // Runs the host's main loop until `done` holds (false when it did not within a generous time).
    std::function<bool(const std::function<bool()>&)> pumpUntil;
    // A parameter's value as the host sees it, in percent of its range.
    std::function<double(int)> percent;
    // The host closes the editor.
    std::function<void()> closeEditor;
};

// A column drag, a burst of wheel notches (its end comes after the wheel has rested), a double-press
// reset, an A/B recall, an undo, a preset stepped to, and a drag that the host's closing of the editor
// cuts short; each reaches the host as whole gestures.
inline void makeEveryKindOfEdit(const EditGestureHost& host) {
    using namespace tavix::test::x11;
    Display* display = host.display;
    const Window editor = host.editor;
    const std::vector<std::string>& log = *host.edits;
    // What the host got since `from`, once `ends` gesture ends have come.
    const auto since = [&](std::size_t from, int ends) {
        EXPECT_TRUE(host.pumpUntil([&] {
            return std::count_if(log.begin() + static_cast<long>(from), log.end(),
                                 [](const std::string& e) { return e.rfind("end ", 0) == 0; }) >= ends;
        })) << ends
            << " gesture ends";
        return std::vector<std::string>(log.begin() + static_cast<long>(from), log.end());
    };
    const std::vector<int> sound = {0, 1, 2, 3, 4, 5, 10, 11};
    constexpr int kSeparation = 190, kAlignment = 306, kPanSpread = 538; // the columns' middles

    // A drag of Separation down to half its height.
    std::size_t from = log.size();
    sendButton(display, editor, Button1, true, kSeparation, 200);
    sendMotion(display, editor, kSeparation, 240, true);
    sendMotion(display, editor, kSeparation, 264, true);
    sendButton(display, editor, Button1, false, kSeparation, 264);
    EXPECT_EQ(oneGestureFault(since(from, 1), 1), "");
    EXPECT_NEAR(host.percent(1), 50.0, 1e-9);

    // Three notches on Alignment: one gesture, ended once the wheel rests.
    from = log.size();
    for (int i = 0; i < 3; ++i)
        sendWheelNotch(display, editor, kAlignment, 300);
    EXPECT_EQ(oneGestureFault(since(from, 1), 2), "");
    EXPECT_NEAR(host.percent(2), 23.0, 1e-9);

    // A double press on Separation: one gesture, the reset's (the first press moved nothing).
    from = log.size();
    sendClick(display, editor, kSeparation, 200);
    sendClick(display, editor, kSeparation, 200);
    EXPECT_EQ(since(from, 1), (std::vector<std::string>{"begin 1", "perform 1", "end 1"}));
    EXPECT_NEAR(host.percent(1), 100.0, 1e-9);

    // Snapshot B (empty: nothing is recalled), then A: all eight values inside their gestures.
    from = log.size();
    sendClick(display, editor, 586, 26);
    sendClick(display, editor, 562, 26);
    EXPECT_EQ(since(from, 8), recallLog(sound));

    // Undo, and the next preset.
    from = log.size();
    sendClick(display, editor, 650, 26);
    EXPECT_EQ(since(from, 8), recallLog(sound));
    from = log.size();
    sendClick(display, editor, 497, 26);
    EXPECT_EQ(since(from, 8), recallLog(sound));

    // A drag of Pan Spread that the host's closing of the editor cuts short: its gesture ends.
    from = log.size();
    sendButton(display, editor, Button1, true, kPanSpread, 200);
    sendMotion(display, editor, kPanSpread, 300, true);
    EXPECT_TRUE(host.pumpUntil([&] {
        return std::find(log.begin() + static_cast<long>(from), log.end(), "perform 4") != log.end();
    }));
    host.closeEditor();
    EXPECT_EQ(oneGestureFault(since(from, 1), 4), "");

    EXPECT_EQ(gestureFault(log), "");
}

} // namespace tavix::test
