// The editor's thread as the plug-in opens and closes it, on the headless window layer (also run under
// ThreadSanitizer): the close handshake without a remaining thread, the saved size, reopening and
// opening twice, an editor that cannot open (reported as such) and whose thread ended by itself, and
// an editor whose thread does not end in time, which is cut off from the plug-in and freed by its own
// thread, or, closed directly, answers so and is joined by a later close.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "editor/tavix_ui_testing.h"
#include "editor_test_support.h"
#include "platform/pugl/pugl_testing.h"
#include "plugin/plugin_fixture.h"

using editor_test::closeEditor;
using editor_test::editorThreads;
using editor_test::secondsSince;
using editor_test::waitUntil;
using tavix::test::PluginTest;

namespace {

std::atomic<TavixUI*> sStalledEditor{nullptr};
std::atomic<bool> sStallReleased{false};

// The editor named in sStalledEditor hangs at its next pass of the loop until the test lets it go
// (or, should the test never do so, for a minute).
void loopHook(TavixUI* ui) {
    TavixUI* expected = ui;
    if (sStalledEditor.compare_exchange_strong(expected, nullptr))
        waitUntil([] { return sStallReleased.load(); }, 60.0);
}

class EditorThread : public PluginTest {
protected:
    void SetUp() override {
        puglTestSetHeadless(true);
        TavixUITestSetLoopHook(&loopHook);
    }
    void TearDown() override {
        TavixUITestSetLoopHook(nullptr);
        puglTestSetHeadless(false);
        sStalledEditor = nullptr;
        sStallReleased = true;
    }
    static void* parentWindow(std::uintptr_t id) { return reinterpret_cast<void*>(id); }
};

TEST_F(EditorThread, OpensAtTheSavedSizeAndClosesWithoutLeavingAThread) {
    auto plug = makePlug();
    ASSERT_EQ(editorThreads(), 0);
    plug->mEditorWidth = 0; // unset: the editor opens at 960 x 600
    EXPECT_EQ(plug->OpenWindow(parentWindow(0x4001)), parentWindow(0x4001));
    EXPECT_TRUE(plug->mEditorOpen.load());
    ASSERT_NE(plug->mUI, nullptr);
    EXPECT_EQ(plug->GetEditorWidth(), 960);
    EXPECT_EQ(plug->GetEditorHeight(), 600);
    ASSERT_TRUE(waitUntil([] { return editorThreads() == 1; }));

    plug->CloseWindow();
    EXPECT_TRUE(waitUntil([] { return editorThreads() == 0; }));
    EXPECT_EQ(plug->mUI, nullptr);
    EXPECT_FALSE(plug->mEditorOpen.load());

    // Reopening at a saved size; opening again closes the first editor before the second starts.
    // A new editor starts in the Boids view and leaves the analyser flag as the last one left it.
    plug->mEditorWidth = 1440;
    plug->mEditorHeight = 900;
    plug->mAnalyzerOn = true;
    plug->OpenWindow(parentWindow(0x4001));
    EXPECT_EQ(plug->GetEditorWidth(), 1440);
    EXPECT_EQ(plug->GetEditorHeight(), 900);
    EXPECT_EQ(plug->mUI->viewMode, kViewBoids);
    EXPECT_TRUE(plug->mAnalyzerOn.load());
    plug->OpenWindow(parentWindow(0x4002));
    ASSERT_TRUE(waitUntil([] { return editorThreads() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(editorThreads(), 1);
    EXPECT_TRUE(plug->mEditorOpen.load());

    // The host resizing the view sets the framework's size only.
    plug->OnParentWindowResize(1000, 700);
    EXPECT_EQ(plug->GetEditorWidth(), 1000);
    plug->OnParentWindowResize(0, 700);
    EXPECT_EQ(plug->GetEditorWidth(), 1000);
    EXPECT_EQ(plug->mEditorWidth.load(), 1440);

    // Destroying the plug-in closes its editor.
    plug.reset();
    EXPECT_TRUE(waitUntil([] { return editorThreads() == 0; }));
}

TEST_F(EditorThread, AnEditorThatCannotOpenIsReportedAndClosesAtOnce) {
    // No display and no headless switch: the thread cannot make its world and ends by itself.
    puglTestSetHeadless(false);
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    auto plug = makePlug();
    TavixUI ui;
    EXPECT_FALSE(ui.Open(parentWindow(0x4201), 960, 600, plug.get())) << "the failure is reported";
    ASSERT_TRUE(waitUntil([&] { return !ui.running.load() && editorThreads() == 0; }));
    // Only a join: well within the two seconds that a close may wait for a running thread.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ui.Close());
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_TRUE(ui.Close()) << "a second close is harmless";

    // The plug-in answers the host with null and keeps no editor.
    EXPECT_EQ(plug->OpenWindow(parentWindow(0x4202)), nullptr);
    EXPECT_EQ(plug->mUI, nullptr);
    EXPECT_FALSE(plug->mEditorOpen.load());
    EXPECT_EQ(editorThreads(), 0);
    if (display) setenv("DISPLAY", saved.c_str(), 1);

    TavixUI never;
    EXPECT_TRUE(never.Close()) << "an editor that never opened";
}

TEST_F(EditorThread, AnEditorThatDoesNotEndInTimeIsCutOffAndFreedByItsThread) {
    auto plug = makePlug();
    plug->OpenWindow(parentWindow(0x4301));
    ASSERT_TRUE(waitUntil([] { return editorThreads() == 1; }));
    // The next pass of the loop hangs, outside any frame, until the test lets it go.
    sStallReleased = false;
    sStalledEditor = plug->mUI.get();
    ASSERT_TRUE(waitUntil([] { return sStalledEditor.load() == nullptr; }));

    // The close waits its two seconds and no longer (it would wait the whole stall for the thread).
    const auto start = std::chrono::steady_clock::now();
    plug->CloseWindow();
    const double waited = secondsSince(start);
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 30.0);
    EXPECT_EQ(plug->mUI, nullptr);
    EXPECT_EQ(editorThreads(), 1) << "still hanging";

    // The plug-in goes away while the thread still hangs; the thread wakes up, ends and frees its
    // editor without touching the plug-in (the address sanitizer watches).
    plug.reset();
    sStallReleased = true;
    EXPECT_TRUE(waitUntil([] { return editorThreads() == 0; }));
}

// A close that gave up on a thread still busy (as a loaded machine can make any frame) says so and
// leaves the editor whole: asked again once the thread has come to its end, it joins it.
TEST_F(EditorThread, ACloseThatGaveUpIsAnsweredFalseAndALaterCloseJoinsTheThread) {
    auto plug = makePlug();
    TavixUI ui;
    ASSERT_TRUE(ui.Open(parentWindow(0x4401), 960, 600, plug.get()));
    ASSERT_TRUE(waitUntil([] { return editorThreads() == 1; }));
    sStallReleased = false;
    sStalledEditor = &ui;
    ASSERT_TRUE(waitUntil([] { return sStalledEditor.load() == nullptr; }));

    EXPECT_FALSE(ui.Close()) << "the thread still runs";
    EXPECT_FALSE(ui.running.load());
    EXPECT_EQ(editorThreads(), 1);
    EXPECT_FALSE(ui.Close()) << "and still, asked again";

    sStallReleased = true;
    EXPECT_TRUE(closeEditor(ui));
    EXPECT_TRUE(waitUntil([] { return editorThreads() == 0; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ui.Close()) << "joined already";
    EXPECT_LT(secondsSince(start), 1.0);
}

} // namespace
