// The editors of the built Windows modules in a Win32 host (tools/editor_host): the CLAP editor
// (gui api "win32") and the VST3 view (platform type "HWND") opened in a top-level window of the host,
// as a user and a host drive them.
//
// - The OpenGL frame of a fresh instance, read inside the process as the editor presents it, has the
//   colours of the Linux offscreen frame at the places of main_view_probes.h.
// - The prefix is a fresh one, as many users have it, with neither Segoe UI nor Arial: the editor draws
//   its text in the DejaVu Sans the module carries, on OpenGL and through the software renderer.
// - A column drag, a wheel notch and Ctrl+Z (the system's own input, SendInput) change the right
//   parameters and reach the host; a key the editor does not use reaches the host's window as the same
//   key message; the grip's drag resizes the editor and asks the host for the new size.
// - Closing while the first frames are drawn, opening twice, two editors at once and closing while a
//   dialog is open all end the editor thread in time and leave no window behind.
// - Text typed into a dialog arrives as UTF-8, characters beyond the Basic Multilingual Plane (two
//   UTF-16 units) included.
// - The software renderer, forced through the switch of the module's test build and loaded from the
//   osmesa-support folder beside a copy of the module, copies the same frame with GDI into its blit
//   window above the view; without it (and without OpenGL 2) the editor stays blank and the plug-in
//   works on.
// - The host's audio thread processes a sine in real time while the editor is open, and the host's
//   measure of what the editor costs gives figures (the figures themselves are the benchmark's
//   business, not a test's).
//
// Under Wine on Xvfb what OpenGL draws into a child window never reaches the screen, and the view's
// OpenGL surface covers the windows beside it on the screen too, while GDI drawing lands in the
// windows' own surfaces: the OpenGL frames are read inside the process as they are presented, the
// software renderer's frames from its blit window's device context. The program runs in a private copy
// of the prefix (tests/support/wine_on_xvfb), whose registry and preset folder it meets alone.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor_host/editor_cost.h"
#include "editor_host/editor_host.h"
#include "editor_host/frame_capture.h"
#include "main_view_probes.h"
#include "platform/nanovg/png_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tavix::editorhost;

enum class Format { kClap, kVst3 };

const char* formatName(Format f) {
    return f == Format::kClap ? "CLAP" : "VST3";
}

std::wstring windowsFolder() {
    wchar_t buffer[MAX_PATH] = {};
    ::GetWindowsDirectoryW(buffer, MAX_PATH);
    return buffer;
}

// Whether a module that was loaded at `base` is loaded still.
bool stillLoaded(HMODULE base) {
    HMODULE found = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCWSTR>(base), &found) != 0;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

std::string describe(const std::vector<std::pair<int, int>>& sizes) {
    std::string out;
    for (const auto& [w, h] : sizes) {
        out += std::to_string(w);
        out += 'x';
        out += std::to_string(h);
        out += ' ';
    }
    return out;
}

constexpr wchar_t kBlitClass[] = L"Tavix_OSMesaBlit";

// How long a wait for something that should happen soon may take before the test gives up: long
// enough for a loaded machine, and spent only when the thing never happens.
constexpr double kPatience = 60.0;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The system's own input, as a user's pointer and keyboard make it. Every pointer event carries its
// position (a move to it first, in the same event), so that no button or wheel event can take the
// place of a move that the system has not carried out yet.
void sendMouse(DWORD flags, int x, int y, DWORD data = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute positions are in 0..65535 over the primary screen.
    const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = static_cast<LONG>((x * 65535 + w / 2) / (w - 1));
    in.mi.dy = static_cast<LONG>((y * 65535 + h / 2) / (h - 1));
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in.mi.mouseData = data;
    ::SendInput(1, &in, sizeof in);
}

void wheelNotch(int x, int y) {
    sendMouse(MOUSEEVENTF_WHEEL, x, y, WHEEL_DELTA);
}

void sendKey(WORD virtualKey, bool press) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = virtualKey;
    in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = press ? 0 : KEYEVENTF_KEYUP;
    ::SendInput(1, &in, sizeof in);
}

// The Linux probes held against a frame read through `pixel(x, y)`, at `scale`.
template <class Pixel>
std::string mismatches(Pixel pixel) {
    return editor_test::freshMainViewMismatches(pixel);
}

class ModuleEditorWin : public ::testing::TestWithParam<Format> {
protected:

    static std::string modulePath(Format f) {
        return f == Format::kClap ? TAVIX_CLAP_MODULE : TAVIX_VST3_BUNDLE;
    }
    // The module's test build (never shipped): the same plug-in, with a switch that forces the
    // software renderer.
    static std::string testModulePath(Format f) {
        return f == Format::kClap ? TAVIX_TEST_CLAP_MODULE : TAVIX_TEST_VST3_MODULE;
    }
    // Makes the editors of a test build's plug-in draw with the software renderer from their next
    // opening on (or decide by the OpenGL version again).
    static bool forceSoftwareRenderer(PluginEditor& editor, bool force) {
        using Switch = void (*)(int);
        const auto set = reinterpret_cast<Switch>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(editor.module(), "TavixTestForceSoftwareRenderer")));
        if (set == nullptr) return false;
        set(force ? 1 : 0);
        return true;
    }
    static std::unique_ptr<PluginEditor> makeEditor(Format f, const std::string& path) {
        return f == Format::kClap ? makeClapEditor(path) : makeVst3Editor(path);
    }
    std::unique_ptr<PluginEditor> makeEditor() {
        auto editor = makeEditor(GetParam(), modulePath(GetParam()));
        EXPECT_TRUE(captureOpenGlFrames(editor->module())) << "the module presents through SwapBuffers";
        return editor;
    }

    // The host's window runs, the plug-in's main-thread requests are served.
    bool pumpUntil(HostWindow& window, PluginEditor& editor, const std::function<bool()>& done,
                   double seconds = kPatience) {
        return window.pumpUntil(done, seconds, [&] { editor.idle(); });
    }

    // The editor's view: the host window's child that is not the software renderer's blit window,
    // once it is there.
    HWND waitForView(HostWindow& window, PluginEditor& editor) {
        HWND view = nullptr;
        pumpUntil(window, editor, [&] {
            view = viewOf(window);
            return view != nullptr;
        });
        return view;
    }
    static HWND viewOf(const HostWindow& window) {
        for (HWND child : window.children())
            if (classOf(child) != kBlitClass) return child;
        return nullptr;
    }
    static HWND blitWindowOf(const HostWindow& window) {
        for (HWND child : window.children())
            if (classOf(child) == kBlitClass) return child;
        return nullptr;
    }

    // Opens the editor in `window` and waits for an OpenGL frame of the fresh main view.
    HWND openAndWaitForFrame(HostWindow& window, PluginEditor& editor) {
        EXPECT_TRUE(editor.open(window.handle()));
        const HWND view = waitForView(window, editor);
        if (view == nullptr) return nullptr;
        std::string last;
        EXPECT_TRUE(pumpUntil(window, editor, [&] {
            const Frame frame = lastFrame(view);
            if (frame.width != 960) return false;
            last = mismatches([&](int x, int y) { return frame.at(x, y); });
            return last.empty();
        })) << last;
        return view;
    }

    // A press at (x1, y1), moves to each point of `path`, and the release at the last. The moves wait
    // until the view has the pointer's capture, as a user's hand would: the system sends a pointer
    // event to the window under it at the moment it happens, unless one holds the capture.
    void drag(HostWindow& window, PluginEditor& editor, int x1, int y1,
              std::initializer_list<std::pair<int, int>> path) {
        sendMouse(MOUSEEVENTF_LEFTDOWN, x1, y1);
        const HWND view = viewOf(window);
        EXPECT_TRUE(pumpUntil(window, editor, [&] { return ::GetCapture() == view; }))
            << "the view takes the pointer";
        std::pair<int, int> last{x1, y1};
        for (const auto& point : path) {
            sendMouse(0, point.first, point.second);
            last = point;
        }
        sendMouse(MOUSEEVENTF_LEFTUP, last.first, last.second);
    }
    void click(HostWindow& window, PluginEditor& editor, int x, int y) { drag(window, editor, x, y, {}); }

    // Closes the editor and waits until its windows have left `window`: true once they have. The
    // close waits for the editor's thread at most the two seconds of the handshake; on a loaded
    // machine the thread may need longer to end what it is doing, and then ends by itself (and keeps
    // its module loaded for the rest of the process: `closeGaveUp` records that).
    bool closeEditor(HostWindow& window, PluginEditor& editor) {
        const auto start = std::chrono::steady_clock::now();
        editor.close();
        if (secondsSince(start) >= 2.0) closeGaveUp = true;
        return window.pumpUntil([&] { return window.children().empty(); }, kPatience);
    }
    bool closeGaveUp = false;
};

TEST_P(ModuleEditorWin, TheOpenGlFrameHasTheColoursOfTheLinuxFrame) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    const HWND view = openAndWaitForFrame(window, *editor);
    ASSERT_NE(view, nullptr) << "the editor opens in the host's window";
    RECT client{};
    ::GetClientRect(view, &client);
    EXPECT_EQ(client.right, 960);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(::GetAncestor(view, GA_ROOT), window.handle());
    // The view's class is the module's own: "Tavix" and the module's address.
    std::wstring expected = L"Tavix_";
    const auto address = reinterpret_cast<std::uintptr_t>(editor->module());
    for (int shift = 60; shift >= 0; shift -= 4)
        expected += L"0123456789ABCDEF"[(address >> shift) & 0xF];
    EXPECT_EQ(classOf(view), expected);

    EXPECT_TRUE(closeEditor(window, *editor));
    EXPECT_TRUE(window.children().empty()) << "the view is gone with the editor";
}

// The tests run in a fresh prefix, as many users run Windows plug-ins: its Fonts folder has neither
// Segoe UI nor Arial. The editor draws its text in the DejaVu Sans that the module carries; its frame is
// written as module_editor_fresh_prefix_<format>.png into the test's working folder for a look.
TEST_P(ModuleEditorWin, InAFreshPrefixTheEditorDrawsItsTextInTheFontItCarries) {
    const std::wstring fonts = windowsFolder() + L"\\Fonts\\";
    for (const wchar_t* name : {L"segoeui.ttf", L"arial.ttf"})
        ASSERT_EQ(::GetFileAttributesW((fonts + name).c_str()), INVALID_FILE_ATTRIBUTES)
            << "the prefix is not a fresh one";

    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    const HWND view = openAndWaitForFrame(window, *editor);
    ASSERT_NE(view, nullptr) << "the editor draws";
    const Frame frame = lastFrame(view);
    ASSERT_EQ(frame.width, 960);
    std::vector<std::uint8_t> rgba(frame.rgba);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    EXPECT_TRUE(
        nvgtest::writePngFile(std::string("module_editor_fresh_prefix_") + formatName(GetParam()) + ".png",
                              frame.width, frame.height, rgba));
    EXPECT_GE(editor_test::titleInkPixels([&](int x, int y) { return frame.at(x, y); }),
              editor_test::kTitleInkMinimum)
        << "the title shows";
    // Frames go on coming.
    const int presented = presentedFrames(view);
    wheelNotch(306, 300);
    EXPECT_TRUE(pumpUntil(window, *editor, [&] { return presentedFrames(view) > presented; }))
        << "a frame after the wheel";
    EXPECT_TRUE(closeEditor(window, *editor));
}

TEST_P(ModuleEditorWin, ADragAWheelNotchAndCtrlZChangeTheParametersAndReachTheHost) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    ASSERT_NE(openAndWaitForFrame(window, *editor), nullptr);
    ASSERT_DOUBLE_EQ(editor->paramValue(1), 100.0) << "Separation starts at its default";
    ASSERT_DOUBLE_EQ(editor->paramValue(2), 20.0) << "and Alignment";

    // The host's window lies at the screen's origin at scale 1: screen pixels are canvas units. A drag
    // on the Separation column (x 132..248) from its middle to half its height (y 264).
    drag(window, *editor, 190, 200, {{190, 230}, {190, 264}});
    EXPECT_TRUE(pumpUntil(window, *editor,
                          [&] { return editor->paramValue(1) == 50.0 && editor->hostSawValue(1, 50.0); }))
        << "Separation " << editor->paramValue(1);

    // One wheel notch away from the user over the Alignment column (x 248..364): 20 % becomes 21 %.
    wheelNotch(306, 300);
    EXPECT_TRUE(pumpUntil(
        window, *editor,
        [&] { return std::abs(editor->paramValue(2) - 21.0) < 1e-6 && editor->hostSawValue(2, 21.0); }))
        << "Alignment " << editor->paramValue(2);
    EXPECT_DOUBLE_EQ(editor->paramValue(1), 50.0) << "the wheel changed nothing else";

    // The press gave the editor the keyboard: Ctrl+Z undoes the drag, and the host hears of it. Then
    // a key the editor does not use goes to the host's window as the same key message.
    window.clearKeys();
    sendKey(VK_CONTROL, true);
    sendKey('Z', true);
    sendKey('Z', false);
    sendKey(VK_CONTROL, false);
    EXPECT_TRUE(pumpUntil(window, *editor,
                          [&] { return editor->paramValue(1) == 100.0 && editor->hostSawValue(1, 100.0); }))
        << "Separation after Ctrl+Z " << editor->paramValue(1);
    for (const HostWindow::KeyMessage& key : window.keys())
        EXPECT_NE(key.wParam, static_cast<WPARAM>('Z')) << "the editor keeps Ctrl+Z";
    window.clearKeys();
    sendKey('A', true);
    sendKey('A', false);
    const auto sawA = [&](UINT message) {
        for (const HostWindow::KeyMessage& key : window.keys())
            if (key.message == message && key.wParam == 'A') return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(window, *editor, [&] { return sawA(WM_KEYDOWN) && sawA(WM_KEYUP); }))
        << "the host's window gets A's press and release";
    for (const HostWindow::KeyMessage& key : window.keys())
        if (key.message == WM_KEYDOWN && key.wParam == 'A') {
            EXPECT_EQ((key.lParam >> 16) & 0xFF, static_cast<LPARAM>(::MapVirtualKeyW('A', MAPVK_VK_TO_VSC)))
                << "the scan code comes along";
        }

    EXPECT_TRUE(closeEditor(window, *editor));
}

TEST_P(ModuleEditorWin, TheGripResizesTheEditorAndAsksTheHostForTheSize) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    const HWND view = openAndWaitForFrame(window, *editor);
    ASSERT_NE(view, nullptr);
    // 96 pixels to the right: scale 1.1, 1056 x 660.
    drag(window, *editor, 946, 578, {{990, 578}, {1042, 578}});
    const auto asked = [&] {
        for (const auto& [w, h] : editor->resizeRequests())
            if (w == 1056 && h == 660) return true;
        return false;
    };
    EXPECT_TRUE(pumpUntil(window, *editor, asked))
        << "the host is asked for 1056 x 660, not only for " << describe(editor->resizeRequests());
    const auto viewHasTheSize = [&] {
        RECT client{};
        return ::GetClientRect(view, &client) && client.right == 1056 && client.bottom == 660;
    };
    EXPECT_TRUE(pumpUntil(window, *editor, viewHasTheSize)) << "the view takes the size";
    // The host granted it (its window has the size now): the view keeps it.
    window.pumpFor(0.5, [&] { editor->idle(); });
    EXPECT_TRUE(viewHasTheSize());
    EXPECT_TRUE(closeEditor(window, *editor));
}

TEST_P(ModuleEditorWin, ClosingWhileDrawingOpeningTwiceAndTwoEditorsAtOnce) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    // Closed at once, while the thread makes its first frames, three times.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(editor->open(window.handle()));
        window.pumpFor(0.01 * round, [&] { editor->idle(); });
        EXPECT_TRUE(closeEditor(window, *editor));
        EXPECT_TRUE(window.children().empty());
    }
    // Opened twice in a row: one editor.
    ASSERT_TRUE(editor->open(window.handle()));
    ASSERT_TRUE(editor->open(window.handle()));
    ASSERT_NE(waitForView(window, *editor), nullptr);
    window.pumpFor(0.2, [&] { editor->idle(); });
    // The first editor's thread ends at once or, on a loaded machine, a little later by itself.
    EXPECT_TRUE(pumpUntil(window, *editor, [&] { return window.children().size() == 1; }));

    // A second editor of the other format in a window of its own, at the same time: both draw.
    const Format other = GetParam() == Format::kClap ? Format::kVst3 : Format::kClap;
    HostWindow second(0, 300, 960, 600);
    auto otherEditor = makeEditor(other, modulePath(other));
    ASSERT_TRUE(captureOpenGlFrames(otherEditor->module()));
    const HWND first = window.children().front();
    const HWND secondView = openAndWaitForFrame(second, *otherEditor);
    ASSERT_NE(secondView, nullptr) << formatName(other) << " beside " << formatName(GetParam());
    const int before = presentedFrames(first);
    std::string last;
    EXPECT_TRUE(pumpUntil(window, *editor,
                          [&] {
                              otherEditor->idle();
                              const Frame frame = lastFrame(first);
                              last = mismatches([&](int x, int y) { return frame.at(x, y); });
                              return presentedFrames(first) > before + 2 && last.empty();
                          }))
        << "the first editor draws on: " << last;
    EXPECT_NE(classOf(first), classOf(secondView)) << "each module has a class of its own";

    EXPECT_TRUE(closeEditor(second, *otherEditor));
    EXPECT_TRUE(closeEditor(window, *editor));
    EXPECT_TRUE(window.children().empty());
    EXPECT_TRUE(second.children().empty());
    // Every editor thread has ended: a thread still running would keep its module loaded. (A thread
    // that a close gave up on keeps it loaded for good.)
    const HMODULE firstModule = editor->module(), secondModule = otherEditor->module();
    otherEditor.reset();
    editor.reset();
    if (!closeGaveUp) {
        EXPECT_FALSE(stillLoaded(firstModule)) << "the " << formatName(GetParam()) << " module is unloaded";
        EXPECT_FALSE(stillLoaded(secondModule)) << "the " << formatName(other) << " module is unloaded";
    }
}

TEST_P(ModuleEditorWin, ClosingWhileADialogIsOpen) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    const HWND view = openAndWaitForFrame(window, *editor);
    ASSERT_NE(view, nullptr);
    // The save button opens the save dialog, which dims the header band.
    click(window, *editor, 529, 26);
    EXPECT_TRUE(pumpUntil(window, *editor, [&] {
        const Rgb c = lastFrame(view).at(750, 20);
        return std::abs(c.r - 30) > 3 || std::abs(c.b - 42) > 3;
    })) << "the dialog is open";
    EXPECT_EQ(::GetFocus(), view) << "the dialog holds the keyboard";
    EXPECT_TRUE(closeEditor(window, *editor));
    EXPECT_TRUE(window.children().empty());
    EXPECT_NE(::GetFocus(), view);
}

// The save dialog takes typed text as the system delivers it, one UTF-16 unit per WM_CHAR: an
// e with acute and a G clef (U+1D11E, two units) become the preset's name and its file's name.
TEST_P(ModuleEditorWin, TypedTextReachesTheSaveDialogAsUtf8) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(::GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH));
    const fs::path file = fs::path(appData) / L"VornAudio" / L"Tavix" / L"Presets" /
                          (std::wstring(L"Init\u00E9") + L"\xD834\xDD1E" + L".txpreset");
    std::error_code ec;
    fs::remove(file, ec);

    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor();
    const HWND view = openAndWaitForFrame(window, *editor);
    ASSERT_NE(view, nullptr);
    click(window, *editor, 529, 26);
    ASSERT_TRUE(pumpUntil(window, *editor, [&] { return ::GetFocus() == view; })) << "the dialog is open";
    // "Init (Copy)" loses " (Copy)".
    for (int i = 0; i < 7; ++i) {
        sendKey(VK_BACK, true);
        sendKey(VK_BACK, false);
    }
    window.pumpFor(0.3, [&] { editor->idle(); });
    for (const wchar_t unit : {L'\u00E9', L'\xD834', L'\xDD1E'})
        ::PostMessageW(view, WM_CHAR, unit, 1);
    window.pumpFor(0.3, [&] { editor->idle(); });
    sendKey(VK_RETURN, true);
    sendKey(VK_RETURN, false);
    EXPECT_TRUE(pumpUntil(window, *editor, [&] { return fs::exists(file); })) << file.string();
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("name=Init\xC3\xA9\xF0\x9D\x84\x9E\r\n"), std::string::npos) << text;
    in.close();
    EXPECT_TRUE(closeEditor(window, *editor));
    fs::remove(file, ec);
}

// The software renderer, forced, loads the stand-in osmesa.dll from the osmesa-support folder beside a
// copy of the module and shows its frames on screen through a window of the class "Tavix_OSMesaBlit"
// above the view in the host's window.
TEST_P(ModuleEditorWin, TheForcedSoftwareRendererCopiesTheSameFrameToItsBlitWindow) {
    // A module folder of its own: the module's binary, and osmesa.dll one folder down.
    const fs::path folder =
        fs::temp_directory_path() / (std::string("tavix-software-") + formatName(GetParam()));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder / "osmesa-support");
    const fs::path binary = testModulePath(GetParam());
    const fs::path copy = folder / binary.filename();
    fs::copy_file(binary, copy);
    fs::copy_file(TAVIX_TEST_OSMESA, folder / "osmesa-support" / "osmesa.dll");
    {
        HostWindow window(0, 0, 960, 600);
        auto editor = makeEditor(GetParam(), copy.string());
        ASSERT_TRUE(forceSoftwareRenderer(*editor, true));
        ASSERT_TRUE(editor->open(window.handle()));
        const HWND view = waitForView(window, *editor);
        ASSERT_NE(view, nullptr);
        HWND blit = nullptr;
        EXPECT_TRUE(pumpUntil(window, *editor, [&] { return (blit = blitWindowOf(window)) != nullptr; }))
            << "the blit window is in the host's window";
        EXPECT_EQ(window.children().front(), blit) << "above the view";
        // What GDI copied into the blit window. (The screen itself cannot tell under Wine: there the
        // view's OpenGL surface lies over every window of the host's window that GDI draws into.)
        std::string last;
        EXPECT_TRUE(pumpUntil(window, *editor,
                              [&] {
                                  const ScreenShot shot = windowShot(blit);
                                  last = mismatches([&](int x, int y) { return shot.at(x, y); });
                                  return last.empty();
                              }))
            << "in the blit window: " << last;
        const ScreenShot shot = windowShot(blit);
        EXPECT_GE(editor_test::titleInkPixels([&](int x, int y) { return shot.at(x, y); }),
                  editor_test::kTitleInkMinimum)
            << "the title shows in the blit window";
        // The pointer goes through the blit window to the view: a wheel notch over Alignment.
        wheelNotch(306, 300);
        EXPECT_TRUE(pumpUntil(window, *editor, [&] { return std::abs(editor->paramValue(2) - 21.0) < 1e-6; }))
            << "Alignment " << editor->paramValue(2);
        EXPECT_EQ(presentedFrames(view), 0) << "no OpenGL frame of the view's own";
        EXPECT_TRUE(closeEditor(window, *editor));
        EXPECT_TRUE(window.children().empty());
        forceSoftwareRenderer(*editor, false);
    }
    fs::remove_all(folder, ec);
}

// Forced onto the software renderer with no osmesa.dll beside the module: the editor opens and stays
// blank, the plug-in works on.
TEST_P(ModuleEditorWin, WithoutTheSoftwareRendererTheEditorStaysBlank) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor(GetParam(), testModulePath(GetParam()));
    EXPECT_TRUE(captureOpenGlFrames(editor->module())) << "the module presents through SwapBuffers";
    ASSERT_TRUE(forceSoftwareRenderer(*editor, true));
    ASSERT_TRUE(editor->open(window.handle())) << "the editor opens";
    const HWND view = waitForView(window, *editor);
    ASSERT_NE(view, nullptr);
    window.pumpFor(1.0, [&] { editor->idle(); });
    EXPECT_EQ(blitWindowOf(window), nullptr) << "no blit window";
    EXPECT_EQ(::GetWindow(view, GW_CHILD), nullptr);
    const Frame frame = lastFrame(view);
    EXPECT_LE(frame.at(editor_test::kGripInkX, editor_test::kGripInkY).r, editor_test::kGripInkMinimumRed)
        << "nothing drawn";
    // The plug-in answers the host as before.
    EXPECT_TRUE(editor->setSize(1056, 660));
    EXPECT_DOUBLE_EQ(editor->paramValue(2), 20.0);
    EXPECT_TRUE(closeEditor(window, *editor));
    EXPECT_TRUE(window.children().empty());
    forceSoftwareRenderer(*editor, false);
}

TEST_P(ModuleEditorWin, TheHostsAudioRunsUnderTheOpenEditorAndItsCostIsMeasured) {
    HostWindow window(0, 0, 960, 600);
    auto editor = makeEditor(GetParam(), modulePath(GetParam()));
    ASSERT_TRUE(captureOpenGlFrames(editor->module(), false)) << "presents counted, frames not read";
    HostAudio audio(*editor, Signal::kSine, 1.0);
    const long preRoll = audio.blocks();
    EXPECT_GE(preRoll, std::lround(HostAudio::kSampleRate / HostAudio::kBlock)) << "a second of blocks first";
    const long presentsBefore = presentsSoFar();
    ASSERT_TRUE(editor->open(window.handle()));
    ASSERT_NE(waitForView(window, *editor), nullptr);
    EXPECT_TRUE(pumpUntil(window, *editor, [&] { return presentsSoFar() > presentsBefore; }))
        << "the first frame";

    const EditorCost cost = measureEditorCost(window, *editor, audio, 1.0);
    EXPECT_GE(cost.seconds, 1.0);
    for (const double percent :
         {cost.processPercent, cost.audioPercent, cost.hostMainPercent, cost.editorPercent,
          cost.editorThreadPercent, cost.presentsPerSecond, cost.msPerPresent})
        EXPECT_TRUE(std::isfinite(percent) && percent >= 0.0) << percent;
    EXPECT_GT(cost.processPercent, 0.0);
    EXPECT_GT(cost.presents, 0) << "the meters follow the sine";
    // Real time, 93.75 blocks a second, through the opening and the window (half of it is plenty).
    EXPECT_GT(static_cast<double>(audio.blocks() - preRoll),
              0.5 * cost.seconds * HostAudio::kSampleRate / HostAudio::kBlock);
    EXPECT_TRUE(audio.outputFinite());
    EXPECT_TRUE(closeEditor(window, *editor));
}

INSTANTIATE_TEST_SUITE_P(Formats, ModuleEditorWin, ::testing::Values(Format::kClap, Format::kVst3),
                         [](const ::testing::TestParamInfo<Format>& param) {
                             return formatName(param.param);
                         });

} // namespace
