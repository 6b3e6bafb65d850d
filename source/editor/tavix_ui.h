// The editor: one TavixUI per open editor view, created by the plug-in on the host's main thread and
// driven by a thread of its own. The thread makes the window-layer world and a child view of the
// host's window, an OpenGL context (or the software renderer), the vector-graphics context, the font
// and the logo, and then draws a frame about every 16.7 ms, handles the view's events in between and
// follows the size of the host's window. Everything it draws is laid out on the 960 x 600 canvas of
// editor_geometry.h, scaled as a whole and centred in the view.
//
// Threads: Open, Close and the destructor run on the host's main thread; everything else runs on the
// editor thread. The thread uses the plug-in only while it holds `pluginMutex`, so that an editor
// whose thread does not end in time can be cut off from the plug-in before the plug-in goes away.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_geometry.h"
#include "editor/tavix_ui_fwd.h"
#include "platform/nanovg/nanovg.h"
#include "platform/os/osmesa_library.h"
#include "platform/os/software_blit.h"
#include "platform/pugl/pugl.h"

class Tavix;
struct GladGLContext;

// ---------------------------------------------------------------------------------------------------
// Editor palette (8-bit RGB; opaque unless the user gives an alpha).

struct PaletteColor {
    std::uint8_t r, g, b;
};

inline constexpr PaletteColor kColorBackgroundTop{18, 18, 26}; // also every frame's clear colour
inline constexpr PaletteColor kColorBackgroundBottom{14, 14, 22};
inline constexpr PaletteColor kColorPanel{30, 30, 42};
inline constexpr PaletteColor kColorControl{42, 42, 60};
inline constexpr PaletteColor kColorControlHover{53, 53, 72};
inline constexpr PaletteColor kColorAccent{255, 140, 0};
inline constexpr PaletteColor kColorText{224, 224, 232};
inline constexpr PaletteColor kColorTextDim{128, 128, 144};
inline constexpr PaletteColor kColorOn{0, 170, 85};
inline constexpr PaletteColor kColorDanger{255, 68, 68};

NVGcolor paletteColor(PaletteColor color, std::uint8_t alpha = 255);

// ---------------------------------------------------------------------------------------------------
// Views and controls.

enum ViewMode : std::int32_t {
    kViewNone = 0,
    kViewSpectrum = 1,
    kViewWaterfall = 2,
    kViewGraph = 3,
    kViewBoids = 4,
    kViewBalance = 5,
};
inline constexpr int kNumViewModes = 6;
inline constexpr const char* kViewTabCaptions[kNumViewModes] = {"None",  "Spectrum", "Waterfall",
                                                                "Graph", "Boids",    "Balance"};

// Every view but None draws the feature space; every view but None and Boids needs the analyser.
constexpr bool viewDrawsFeatureSpace(std::int32_t mode) {
    return mode != kViewNone;
}
constexpr bool viewNeedsAnalyzer(std::int32_t mode) {
    return mode != kViewNone && mode != kViewBoids;
}

// Numeric ids of the editor's controls, for hover, drags, double presses and the help line.
using ControlId = std::int32_t;
inline constexpr ControlId kControlNone = -1;
inline constexpr ControlId kControlColumn0 = 0; // parameter column k is k, k = 0..7
inline constexpr ControlId kControlPresetPrev = 100;
inline constexpr ControlId kControlPresetName = 101;
inline constexpr ControlId kControlPresetNext = 102;
inline constexpr ControlId kControlPresetSave = 103;
inline constexpr ControlId kControlBypass = 110;
inline constexpr ControlId kControlSnapshotA = 120;
inline constexpr ControlId kControlSnapshotB = 121;
inline constexpr ControlId kControlSnapshotCopy = 122;
inline constexpr ControlId kControlUndo = 130;
inline constexpr ControlId kControlRedo = 131;
inline constexpr ControlId kControlViewTab0 = 200; // view tab of ViewMode m is 200 + m
inline constexpr ControlId kControlPinCenter = 210;
inline constexpr ControlId kControlLinkSlot = 211;
inline constexpr ControlId kControlLinkParams = 212;
inline constexpr ControlId kControlInstanceName = 225;
inline constexpr ControlId kControlResizeGrip = 999;

// The embedded logo: a PNG of 100 x 118 RGBA pixels, compiled into the module.
extern const unsigned char kLogoXPng[];
extern const std::size_t kLogoXPngSize;

// ---------------------------------------------------------------------------------------------------

class TavixUI {
public:
    // Handed by value to the editor thread: the host's window and the view's first size in pixels.
    struct InitData {
        void* parent;
        int width;
        int height;
    };

    TavixUI();
    ~TavixUI();
    TavixUI(const TavixUI&) = delete;
    TavixUI& operator=(const TavixUI&) = delete;

    // Host's main thread. Starts the editor thread in `parent` (an X11 window id) with the view size
    // width x height; returns at once when the editor is running already.
    void Open(void* parent, int width, int height, Tavix* plugin);
    // Host's main thread. Asks the thread to end and waits for it at most two seconds. True when the
    // thread has ended and was joined (or never ran); false when it still runs. Makes no call into
    // the window system.
    bool Close();
    // Close, then delete; an editor whose thread still runs is cut off from its plug-in (after the
    // thread's current frame or event, if it is inside one) and left to its thread, which deletes it
    // when it ends. What the plug-in's owning pointer calls.
    static void Dispose(TavixUI* ui) noexcept;
    // Any thread. While hidden the editor's window is unmapped and no frame is drawn; the editor
    // thread carries the change out at its next frame (the caller makes no window-system call).
    void SetHidden(bool hidden) { hiddenRequested.store(hidden, std::memory_order_relaxed); }

    // The editor thread's body.
    void UIThreadFunc(InitData init);

    // Handlers of the view's events (editor thread), called by TavixUI_onEvent.
    void onRealize();
    void onUnrealize();
    // Draws one frame into the current context at the view's size (at the software buffer's size while
    // the software renderer is in use). Draws nothing unless the vector-graphics context and the font
    // exist and the editor is running.
    void onExpose();
    void onButtonPress(const PuglButtonEvent& event);
    void onButtonRelease(const PuglButtonEvent& event);
    void onMotion(const PuglMotionEvent& event);
    void onPointerOut(const PuglCrossingEvent& event);
    void onScroll(const PuglScrollEvent& event);
    void onKey(const PuglKeyEvent& event, bool press);
    void onText(const PuglTextEvent& event);

    // The scale step of an expose for a view of w x h pixels: applies the plug-in's saved editor size
    // at the first expose that finds a plug-in (resizing the view and asking the host for that size
    // when the view is more than 4 pixels off), else eases the scale towards the window's, and keeps
    // it during a grip drag. Caller holds pluginMutex (or is the only user of the object).
    void updateScaleForExpose(float width, float height);
    // The vector-graphics part of a frame of fw x fh pixels: the offsets, the frame, every area in
    // order, the end of the frame. Needs `vg`.
    void renderFrame(float frameWidth, float frameHeight);

    // The software renderer (editor thread).
    enum class SoftwareStart { Started, NotFound, Failed };
    SoftwareStart osmesaStart();
    void osmesaPrimeFrame();
    void osmesaFrameStep();
    void osmesaMakeCurrentNow();
    void osmesaPresent();
    void osmesaRelease(bool viewAlive);

    // -----------------------------------------------------------------------------------------------
    // State, in the order the editor's parts rely on. The members after `showMakerSubtitle` up to
    // `mouseX` (registry copies, peer trails, own history, flock median), between `lastClickId` and
    // `viewMode` (preset browser, save and delete dialogs; A/B snapshots, undo history, pre-drag
    // snapshot) and after `viewMode` (meter smoothing) are added by the parts that own them.

    PuglWorld* world = nullptr;
    PuglView* view = nullptr;
    NVGcontext* vg = nullptr;
    std::int32_t font = -1;
    std::int32_t logoImage = -1;
    std::atomic<bool> running{false};
    void* parentWindow = nullptr;
    Tavix* plugin = nullptr;
    float uiScale = 1.0f;
    bool gripResizing = false;
    bool initialSizeApplied = false;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool showMakerSubtitle = false;

    float mouseX = -1.0f;
    float mouseY = -1.0f;
    bool pointerInside = false;
    std::uint64_t hoveredPeerId = 0;
    std::mutex interactionMutex;
    ControlId hoverId = kControlNone;
    ControlId dragId = kControlNone;
    bool dragging = false;
    float gripStartX = 0.0f;
    float gripStartScale = 1.0f;
    std::int32_t lastSentWidth = 0;
    std::int32_t lastSentHeight = 0;
    double lastClickTime = 0.0;
    ControlId lastClickId = kControlNone;

    std::int32_t viewMode = kViewBoids;

    bool slotMenuOpen = false;
    std::int32_t slotMenuHover = -1;
    std::uint64_t linkToggleRevisionSeen = 0;
    std::int32_t lastLinkSlot = -1;
    bool renameOpen = false;
    std::string renameText;
    std::int32_t renameCursor = 0;

    const platform::OsMesaLibrary* osmesaLib = nullptr;
    platform::OsMesaLibrary::Context osmesaContext = nullptr; // non-null exactly while in use
    std::vector<std::uint8_t> osmesaPixels;                   // RGBA, bottom row first
    std::int32_t osmesaWidth = 0;
    std::int32_t osmesaHeight = 0;
    decltype(platform::OsMesaLibrary::makeCurrent) osmesaMakeCurrent = nullptr;
    decltype(platform::OsMesaLibrary::destroyContext) osmesaDestroyContext = nullptr;
    platform::SoftwareBlitWindow osmesaBlitWindow;
    std::unique_ptr<GladGLContext> osmesaGl; // the software context's function table

    std::thread uiThread;

    // Held by the editor thread whenever it may use `plugin` (each frame, each input event); taken by
    // the host's thread only to cut off an editor whose thread did not end in time.
    std::mutex pluginMutex;

private:
    void runThread(const InitData& init);
    void frameLoop();
    void runFrame();
    void exitSequence();
    // Resizes the view to its parent's size when they differ (not during a grip drag); with
    // `setScale` the scale follows at once, without easing.
    void followParentWindow(bool setScale);
    // The function table of the context the editor draws with now.
    const GladGLContext* currentGl();
    // The last thing the thread does: tells Close that it has ended, or deletes an abandoned editor.
    void threadFinished();
    // Cuts the editor off from its plug-in and leaves it to its running thread (after a timed-out Close).
    void abandon();

    std::mutex lifecycleMutex;
    std::condition_variable lifecycleCv;
    bool threadEnded = false;
    std::atomic<bool> hiddenRequested{false};
    bool orphaned = false;
};

// The view's event function: failure when the view carries no TavixUI, success otherwise.
PuglStatus TavixUI_onEvent(PuglView* view, const PuglEvent* event);

// The resize grip: two diagonal strokes in the bottom right corner of the canvas, accent-coloured
// while the pointer is on the grip.
void drawResizeGrip(NVGcontext* vg, const TavixUI& ui);
