// A small Win32 host for the editors of the built modules: a top-level window of its own, in which it
// opens the CLAP editor (gui api "win32") or the VST3 view (platform type "HWND") of Tavix.clap or
// Tavix.vst3, loaded through their entry points; it runs the host's side of the message loop and
// records what the plug-in asks of it (parameter values, resize requests) and the keys its window
// receives.
//
// What an editor draws is read in two ways: the frames of its OpenGL context from inside the process
// (frame_capture.h), and what is on the screen through GDI.
//
// Threads: everything here runs on the thread that made the window, as a host's main thread.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavix::editorhost {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A top-level window without a frame at (x, y) of the screen, whose client area is width x height:
// what a host's plug-in window is. Shown and made the foreground window at once.
class HostWindow {
public:
    HostWindow(int x, int y, int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND handle() const { return mWindow; }

    // Runs the thread's message loop, and `idle` after every pass, until `done()` holds or `seconds`
    // have passed. Returns `done()`.
    bool pumpUntil(const std::function<bool()>& done, double seconds, const std::function<void()>& idle = {});
    void pumpFor(double seconds, const std::function<void()>& idle = {});

    // The key messages the window received, in order.
    struct KeyMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const std::vector<KeyMessage>& keys() const { return mKeys; }
    void clearKeys() { mKeys.clear(); }

    // The window's child windows (the editor's view), in z-order.
    std::vector<HWND> children() const;
    // Resizes the client area (no move).
    void resizeClient(int width, int height);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND mWindow = nullptr;
    std::vector<KeyMessage> mKeys;
};

// One plug-in instance of a loaded module with its editor, as a host drives it.
class PluginEditor {
public:
    virtual ~PluginEditor() = default;

    // Opens the editor in `parent`: CLAP create ("win32"), set_size, set_parent and show; VST3
    // createView, setFrame and attached ("HWND"). False when the plug-in refuses.
    virtual bool open(HWND parent) = 0;
    // Closes the editor: CLAP destroy, VST3 removed (and the view released).
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The host has resized its window: CLAP set_size, VST3 onSize.
    virtual bool setSize(int width, int height) = 0;

    // The plug-in's current plain value of parameter `id`.
    virtual double paramValue(unsigned id) = 0;
    // Whether the plug-in has told the host that parameter `id` has the plain value `value` (CLAP:
    // a value event out of a parameter flush; VST3: performEdit).
    virtual bool hostSawValue(unsigned id, double value) const = 0;
    // The editor sizes the plug-in asked the host for (CLAP request_resize, VST3 resizeView).
    virtual std::vector<std::pair<int, int>> resizeRequests() const = 0;
    // The host's main-thread duties between messages (CLAP: the requested callback and parameter
    // flush). The VST3 editor's deliveries come as a thread timer through the message loop.
    virtual void idle() = 0;

    // The loaded module.
    virtual HMODULE module() const = 0;

    // Audio, as a host runs it. On the host's main thread, while the audio does not run: activates
    // the plug-in for stereo blocks of up to `maxBlock` frames at `sampleRate` (false when it
    // refuses), and deactivates it. On the audio thread, between the two: starts processing, one
    // block of 32-bit samples (`in` and `out` hold two channel pointers each), stops processing.
    // While the audio runs, the parameter values the plug-in sends with its blocks are not recorded.
    virtual bool activate(double sampleRate, int maxBlock) = 0;
    virtual void deactivate() = 0;
    virtual bool startProcessing() = 0;
    virtual void process(float* const* in, float* const* out, int frames) = 0;
    virtual void stopProcessing() = 0;
};

// The plug-in of the CLAP module at `path` (kept loaded while the editor lives), or the VST3
// module's class. Throw when the module cannot be loaded or the plug-in not made.
std::unique_ptr<PluginEditor> makeClapEditor(const std::string& path);
std::unique_ptr<PluginEditor> makeVst3Editor(const std::string& path);

// Pixels read through GDI: rows from the top, RGB.
struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const;
};
// What is on the screen in the client area of `window`.
ScreenShot screenShot(HWND window);
// What `window` itself holds, read from its own device context: what GDI drew into it, also where
// another window covers it on the screen (under Wine an OpenGL window beneath it does).
ScreenShot windowShot(HWND window);

} // namespace tavix::editorhost
