// The editor's Windows services, under Wine on a private Xvfb: the font file under the Windows folder,
// where osmesa.dll is looked for and how it loads, keys handed to the host's top-level window as the
// same key messages and the keyboard focus given back to it, the wait of the host's thread that serves
// what other threads send to its windows, and the software renderer's blit window (this module's
// class, transparent to the pointer, the frame's rows and channels, painted again when asked).
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/fonts.h"
#include "platform/os/host_keys.h"
#include "platform/os/host_thread_wait.h"
#include "platform/os/osmesa_library.h"
#include "platform/os/software_blit.h"
#include "platform/os/window_class_win.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed with the object.
struct TempFolder {
    explicit TempFolder(const char* name) : path(fs::temp_directory_path() / name) {
        std::error_code ec;
        fs::remove_all(path, ec);
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string utf8() const { return path.string(); }
    void touch(const fs::path& relative) const {
        fs::create_directories((path / relative).parent_path());
        std::ofstream(path / relative) << "x";
    }
    fs::path path;
};

struct KeyMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<KeyMessage> sKeys;

LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) {
        sKeys.push_back({message, wParam, lParam});
        return 0;
    }
    if (message == WM_APP) return 42;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// The host's top-level window without a frame at (x, y), and a child in it standing for the view.
struct HostWindows {
    HostWindows(int x, int y, int width, int height) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &recordingProcedure;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"EditorServicesHost";
        ::RegisterClassExW(&wc);
        root = ::CreateWindowExW(0, wc.lpszClassName, L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                                 width, height, nullptr, nullptr, wc.hInstance, nullptr);
        view = ::CreateWindowExW(0, wc.lpszClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                 width, height, root, nullptr, wc.hInstance, nullptr);
        ::SetForegroundWindow(root);
        pump();
    }
    ~HostWindows() { ::DestroyWindow(root); }
    static void pump() {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    std::uintptr_t viewId() const { return reinterpret_cast<std::uintptr_t>(view); }
    HWND root = nullptr;
    HWND view = nullptr;
};

// The pixel at (x, y) of what `window` holds, read from its own device context.
COLORREF windowPixel(HWND window, int x, int y) {
    const HDC dc = ::GetDC(window);
    const HDC memory = ::CreateCompatibleDC(dc);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(dc, 1, 1);
    const HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, 1, 1, dc, x, y, SRCCOPY);
    const COLORREF c = ::GetPixel(memory, 0, 0);
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(window, dc);
    return c;
}

bool classOfThisModule(const wchar_t* name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return ::GetClassInfoExW(platform::moduleInstance(), name, &wc) != 0;
}

TEST(WindowsFonts, SegoeUiElseArialUnderTheWindowsFolder) {
    TempFolder windows("tavix-fonts-test");
    const std::string root = windows.utf8();
    EXPECT_EQ(platform::windowsFontFile(root), root + "\\Fonts\\arial.ttf") << "neither: Arial, found or not";
    windows.touch("Fonts/arial.ttf");
    EXPECT_EQ(platform::windowsFontFile(root), root + "\\Fonts\\arial.ttf");
    fs::create_directories(windows.path / "Fonts" / "segoeui.ttf");
    EXPECT_EQ(platform::windowsFontFile(root), root + "\\Fonts\\arial.ttf") << "a folder is no font";
    fs::remove(windows.path / "Fonts" / "segoeui.ttf");
    windows.touch("Fonts/segoeui.ttf");
    EXPECT_EQ(platform::windowsFontFile(root), root + "\\Fonts\\segoeui.ttf");

    wchar_t folder[MAX_PATH] = {};
    const UINT n = ::GetWindowsDirectoryW(folder, MAX_PATH);
    const std::string file = platform::sansFontFile();
    ASSERT_GT(n, 0u);
    EXPECT_EQ(file.rfind(fs::path(folder).string() + "\\Fonts\\", 0), 0u) << file;
}

TEST(OsMesaLibrary, TheFoldersBesideTheModuleInTheirOrderAndTheLibraryLoaded) {
    TempFolder module("tavix-osmesa-test");
    const std::string d = module.utf8() + "\\bin";
    fs::create_directories(module.path / "bin");
    EXPECT_EQ(platform::findOsMesaFolder(d), "");
    const platform::OsMesaLibrary* library = nullptr;
    EXPECT_EQ(platform::loadOsMesa(d, &library), platform::OsMesaLoad::NotFound)
        << "no system copy on Windows";
    EXPECT_EQ(library, nullptr);

    module.touch("bin/osmesa.dll");
    EXPECT_EQ(platform::findOsMesaFolder(d), d);
    module.touch("bin/osmesa-support/osmesa.dll");
    EXPECT_EQ(platform::findOsMesaFolder(d), d + "\\osmesa-support");
    // A folder of that name does not make ..\Resources the one.
    fs::create_directories(module.path / "Resources" / "osmesa.dll");
    EXPECT_EQ(platform::findOsMesaFolder(d), d + "\\osmesa-support");
    fs::remove(module.path / "Resources" / "osmesa.dll");
    module.touch("Resources/osmesa.dll");
    EXPECT_EQ(platform::findOsMesaFolder(d), d + "\\..\\Resources");

    // A file that is no library: found, unusable, and looked for again next time.
    EXPECT_EQ(platform::loadOsMesa(d, &library), platform::OsMesaLoad::Unusable);
    // The stand-in library of the editor's tests, with its four entry points.
    const fs::path standIn = TAVIX_TEST_OSMESA;
    fs::copy_file(standIn, module.path / "Resources" / "osmesa.dll", fs::copy_options::overwrite_existing);
    ASSERT_EQ(platform::loadOsMesa(d, &library), platform::OsMesaLoad::Loaded);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->createContextExt, nullptr);
    EXPECT_NE(library->makeCurrent, nullptr);
    EXPECT_NE(library->destroyContext, nullptr);
    EXPECT_NE(library->getProcAddress, nullptr);
    EXPECT_NE(library->lookup("glClear"), nullptr) << "through OSMesaGetProcAddress";
    EXPECT_EQ(library->lookup("noSuchFunction"), nullptr);
    // Loaded once for the process: another folder changes nothing.
    const platform::OsMesaLibrary* again = nullptr;
    EXPECT_EQ(platform::loadOsMesa(module.utf8(), &again), platform::OsMesaLoad::Loaded);
    EXPECT_EQ(again, library);
}

TEST(HostKeys, KeysReachTheTopLevelWindowAsTheSameKeyMessages) {
    HostWindows host(0, 0, 200, 100);
    EXPECT_EQ(platform::hostTopLevelWindow(nullptr, host.viewId()),
              reinterpret_cast<std::uintptr_t>(host.root));
    EXPECT_EQ(platform::hostTopLevelWindow(nullptr, reinterpret_cast<std::uintptr_t>(host.root)), 0u)
        << "a window is not its own host";

    struct Case {
        bool press;
        std::uint32_t virtualKey;
        std::uint32_t keycode;
        std::uint32_t state;
        UINT message;
        LPARAM lParam;
    };
    const Case cases[] = {
        {true, 'A', 0x1E, 0x001E0001u, WM_KEYDOWN, 0x001E0001},
        {false, 'A', 0x1E, 0xC01E0001u, WM_KEYUP, 0xC01E0001},
        {true, 'F', 0x21, 0x20210001u, WM_SYSKEYDOWN, 0x20210001}, // with Alt
        {true, VK_F10, 0x44, 0x00440001u, WM_SYSKEYDOWN, 0x00440001},
        {false, VK_RIGHT, 0x14D, 0, WM_KEYUP, 0xC14D0001}, // the message built from the scan code
    };
    for (const Case& c : cases) {
        sKeys.clear();
        platform::HostKeyEvent key;
        key.press = c.press;
        key.virtualKey = c.virtualKey;
        key.keycode = c.keycode;
        key.state = c.state;
        EXPECT_TRUE(platform::forwardKeyToHostWindow(nullptr, host.viewId(), key));
        HostWindows::pump();
        ASSERT_EQ(sKeys.size(), 1u);
        EXPECT_EQ(sKeys[0].message, c.message);
        EXPECT_EQ(sKeys[0].wParam, c.virtualKey);
        EXPECT_EQ(static_cast<std::uint32_t>(sKeys[0].lParam), static_cast<std::uint32_t>(c.lParam));
    }
    platform::HostKeyEvent none;
    EXPECT_FALSE(platform::forwardKeyToHostWindow(nullptr, host.viewId(), none)) << "no virtual key";

    // The focus goes back only from the view.
    ::SetFocus(host.view);
    ASSERT_EQ(::GetFocus(), host.view);
    EXPECT_TRUE(platform::returnFocusToHostWindow(nullptr, host.viewId()));
    EXPECT_EQ(::GetFocus(), host.root);
    EXPECT_FALSE(platform::returnFocusToHostWindow(nullptr, host.viewId())) << "the view has it no more";
}

// The host's thread waits for another thread that sends a message to the host's window (as a window
// call of the editor thread may): the wait serves it, and the other thread goes on to finish.
TEST(HostThreadWait, ServesWhatOtherThreadsSendWhileItWaits) {
    HostWindows host(0, 0, 50, 50);
    std::mutex mutex;
    platform::HostThreadWait wait;
    bool done = false;
    LRESULT answer = 0;
    std::thread other([&] {
        answer = ::SendMessageW(host.root, WM_APP, 0, 0);
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        wait.notify();
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(wait.wait(lock, std::chrono::seconds(60), [&] { return done; }));
    }
    other.join();
    EXPECT_EQ(answer, 42);

    std::unique_lock<std::mutex> lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait.wait(lock, std::chrono::milliseconds(50), [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "waits its time";
}

TEST(SoftwareBlitWindow, AWindowAboveTheViewThatShowsTheFrame) {
    HostWindows host(0, 0, 64, 48);
    // Two blit windows share this module's class; it goes with the last.
    platform::SoftwareBlitWindow blit, second;
    ASSERT_TRUE(blit.createOver(nullptr, host.viewId(), reinterpret_cast<std::uintptr_t>(host.root), 8, 4,
                                "Tavix_OSMesaBlit"));
    ASSERT_TRUE(second.createOver(nullptr, host.viewId(), reinterpret_cast<std::uintptr_t>(host.root), 8, 4,
                                  "Tavix_OSMesaBlit"));
    const HWND window = reinterpret_cast<HWND>(blit.handle());
    EXPECT_TRUE(classOfThisModule(L"Tavix_OSMesaBlit"));
    EXPECT_EQ(::GetParent(window), host.root) << "beside the view, in the host's window";
    EXPECT_EQ(::GetWindow(host.root, GW_CHILD), reinterpret_cast<HWND>(second.handle())) << "the last on top";
    EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_EQ(::SendMessageW(window, WM_NCHITTEST, 0, 0), HTTRANSPARENT) << "the pointer passes to the view";
    second.destroy();
    EXPECT_TRUE(classOfThisModule(L"Tavix_OSMesaBlit")) << "still used";

    // An RGBA frame of 8 x 4 pixels, bottom row first: the bottom row red, the others blue-green.
    std::vector<std::uint8_t> frame(8 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = &frame[static_cast<std::size_t>(y * 8 + x) * 4];
            p[0] = y == 0 ? 250 : 10;
            p[1] = y == 0 ? 20 : 160;
            p[2] = y == 0 ? 30 : 220;
            p[3] = 255;
        }
    ASSERT_TRUE(blit.present(frame.data(), 8, 4));
    HostWindows::pump();
    EXPECT_EQ(windowPixel(window, 2, 3), RGB(250, 20, 30)) << "the window's lowest row: the frame's first";
    EXPECT_EQ(windowPixel(window, 5, 0), RGB(10, 160, 220));

    // Painted over, then asked to paint: the last frame again.
    const HDC dc = ::GetDC(window);
    const RECT all{0, 0, 8, 4};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::ReleaseDC(window, dc);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(windowPixel(window, 5, 0), RGB(10, 160, 220));

    blit.resize(16, 12);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 16);
    EXPECT_EQ(client.bottom, 12);
    blit.setShown(false);
    EXPECT_FALSE(::IsWindowVisible(window));
    blit.destroy();
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_FALSE(classOfThisModule(L"Tavix_OSMesaBlit")) << "unregistered with the last window";
}

} // namespace
