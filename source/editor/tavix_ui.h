// The editor: one TavixUI per open editor view, created by the plug-in on the host's main thread and
// driven by a thread of its own. The thread makes the window-layer world and a child view of the
// host's window, an OpenGL context (or the software renderer), the vector-graphics context, the font
// and the logo, and then runs a frame about every 16.7 ms, handles the view's events in between and
// follows the size of the host's window. Everything it draws is laid out on the canvas of
// editor_geometry.h, scaled as a whole and centred in the view.
//
// A frame: the registry poll (registry_sync.cpp), then every area's view is built from the editor and
// the plug-in (editor_frame.h), then the areas are drawn from their views. A frame whose views show
// what the last drawn frame showed is neither drawn nor shown: the thread then only polls, builds and
// waits, and the meters keep moving by the clock. Input, hover, resize and expose events ask for a
// frame. What never changes is kept in a cached layer, an image of the frame drawn again only when the
// frame's size or the layer's own content changes. Input events arrive between frames
// (editor_input.cpp): open overlays first (overlays.h), then the control under the pointer
// (hit_regions.h, control_actions.h).
//
// Threads: Open, Close and the destructor run on the host's main thread; everything else runs on the
// editor thread. The thread uses the plug-in only while it holds `pluginMutex` (the poll, the building
// of the views, each input event), so that an editor whose thread does not end in time can be cut off
// from the plug-in before the plug-in goes away; drawing reads the views alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "editor/dialogs.h"
#include "editor/edit_gestures.h"
#include "editor/editor_frame.h"
#include "editor/editor_geometry.h"
#include "editor/editor_input.h"
#include "editor/editor_plugin.h"
#include "editor/editor_types.h"
#include "editor/meters.h"
#include "editor/registry_sync.h"
#include "editor/snapshot_history.h"
#include "editor/tavix_ui_fwd.h"
#include "platform/nanovg/nanovg.h"
#include "platform/os/host_thread_wait.h"
#include "platform/os/osmesa_library.h"
#include "platform/os/software_blit.h"
#include "platform/pugl/pugl.h"

struct GladGLContext;
namespace tx {
struct Preset;
}

// The embedded logo: a PNG of 100 x 118 RGBA pixels, compiled into the module.
extern const unsigned char kLogoXPng[];
extern const std::size_t kLogoXPngSize;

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

    // Host's main thread. Starts the editor thread in `parent` (an X11 window id, an HWND) with the view size
    // width x height and waits (at most two seconds) until the thread has made its view there. False
    // when the thread could not start or could not make the view (the editor shows nothing and its
    // thread has ended); true when running already.
    bool Open(void* parent, int width, int height, EditorPlugin* plugin);
    // Host's main thread. Asks the thread to end and waits for it at most two seconds. True when the
    // thread has ended and was joined (or never ran); false when it still runs. Makes no call on the
    // editor's windows (on Windows it serves what other threads send to the host's windows meanwhile).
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
    // the software renderer is in use), whether or not anything changed. Draws nothing unless the
    // vector-graphics context exists and the editor is running; without a font, everything but the
    // text. Takes pluginMutex for the scale step and the views.
    void onExpose();
    // Input (editor_input.cpp); the caller holds pluginMutex. Each ends with the keyboard focus
    // following the dialogs that take keys (taken when one opens, given back when it closes).
    void onButtonPress(const PuglButtonEvent& event);
    void onButtonRelease(const PuglButtonEvent& event);
    void onMotion(const PuglMotionEvent& event);
    void onPointerOut(const PuglCrossingEvent& event);
    void onScroll(const PuglScrollEvent& event);
    void onKey(const PuglKeyEvent& event, bool press);
    void onText(const PuglTextEvent& event);
    // The keyboard focus follows the dialogs that take keys: taken when one has opened since the last
    // look, given back to the host when the last one has closed.
    void followKeyDialogs();

    // The scale step of an expose for a view of w x h pixels: applies the plug-in's saved editor size
    // at the first expose that finds a plug-in (resizing the view and asking the host for that size
    // when the view is more than 4 pixels off), else eases the scale towards the window's, and keeps
    // it during a grip drag. Caller holds pluginMutex (or is the only user of the object).
    void updateScaleForExpose(float width, float height);
    // The vector-graphics part of a frame of fw x fh pixels: the offsets, the views (built under
    // pluginMutex), the frame with every area in order. Needs `vg`.
    void renderFrame(float frameWidth, float frameHeight);
    // The first half of a frame of the view's size (of the software buffer's while that is in use):
    // the scale step, the offsets and the views (under pluginMutex). `changed` is set when the frame
    // must be drawn: an event asked for one, or what it shows or its size differs from the last drawn
    // frame. False when nothing can be drawn (no drawing context, or not running).
    bool prepareFrame(float& frameWidth, float& frameHeight, bool& changed);
    // The second half: into the current context (made current first for the software renderer) the
    // viewport, the clear, the cached layer and the content; the software renderer's copy to the window.
    void paintFrame(float frameWidth, float frameHeight);
    // Asks for a frame at the next pass of the loop whether or not anything changed (events).
    void requestFrame() { frameRequested = true; }
    // Forgets what the cached layer holds: the next whole frame draws it afresh from its views.
    void dropCachedLayer() { layer.valid = false; }
    // The editor's clock in seconds: the window layer's, or the time since construction without one.
    double frameTime() const;

    // The registry poll, once per frame before the frame is built, and the Link Params toggle
    // (registry_sync.cpp). Need a plug-in; the caller holds pluginMutex.
    void pollAndSyncSHM();
    void toggleLinkParams();
    // A user's edit of one parameter as a gesture of its own (edit_gestures.cpp): one framework edit,
    // then (for a sound parameter) the sound parameters go to the link group; a publication that
    // loses its lock attempt stays pending.
    void sendUserEdit(int index, double normalized);
    // The same edit inside a gesture that is open already (or none).
    void sendGestureValue(int index, double normalized);
    // The gestures of a column drag and of a wheel burst, and their end (edit_gestures.h). Need a
    // plug-in; the caller holds pluginMutex.
    void beginColumnGesture(int paramIndex);
    void openColumnGesture(); // the drag's gesture, opened before its first value
    void endColumnGesture();
    void sendWheelEdit(int paramIndex, double normalized);
    void endWheelBurst();
    // Once per frame: a wheel burst whose wheel has rested long enough ends.
    void endRestingWheelBurst();
    void endEditGestures();
    // Publishes the sound parameters after user edits sent without publishing (a recall).
    void publishUserEdits();
    // Applies a preset chosen in the editor, with the same pending rule for its publication.
    void applyPreset(const tx::Preset& preset);

    // The undo history and the A/B snapshots (snapshot_history.cpp). Need a plug-in.
    void undoPushPreDrag();
    void undoCommit();
    void undoPerform();
    void redoPerform();
    void abSelect(int slot);
    void abCopy();

    // The software renderer (editor thread).
    enum class SoftwareStart { Started, NotFound, Failed };
    SoftwareStart osmesaStart();
    void osmesaPrimeFrame();
    void osmesaFrameStep();
    void osmesaMakeCurrentNow();
    // Reads the frame's rectangles of `damage` back and copies them into the window.
    void osmesaPresent(const FrameDamage& damage);
    void osmesaRelease(bool viewAlive);

    // -----------------------------------------------------------------------------------------------
    // State

    PuglWorld* world = nullptr;
    PuglView* view = nullptr;
    NVGcontext* vg = nullptr;
    std::int32_t font = -1; // the font "sans" (createEditorFont); -1 when none loaded
    std::int32_t logoImage = -1;
    std::atomic<bool> running{false};
    void* parentWindow = nullptr;
    EditorPlugin* plugin = nullptr;
    float uiScale = 1.0f;
    bool gripResizing = false;
    bool initialSizeApplied = false;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool showMakerSubtitle = false;

    // Registry copies, peer trails, own history, flock median and Link Params bookkeeping.
    RegistrySyncState sync;

    // The edit gestures the editor holds open.
    EditGestures gestures;

    // Pointer and gesture state (editor_input.cpp).
    float mouseX = -1.0f;
    float mouseY = -1.0f;
    bool pointerInside = false;
    std::uint64_t hoveredPeerId = 0;
    // Held around the hover, column-drag and grip-start updates.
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
    // The keyboard's link to the window system: the view's own, or a test's.
    ViewKeyboardLink viewKeyboard{*this};
    KeyboardLink* keyboardLink = &viewKeyboard;
    // Key presses that the editor took, by key code: their releases are taken too.
    bool keyPressTaken[kKeyCodeCount] = {};
    // A dialog that takes keys was open after the last input event.
    bool keyDialogWasOpen = false;

    // Preset browser, save and delete dialogs, link-slot menu and rename dialog.
    DialogState dialogs;
    // A/B snapshots, undo history and pre-drag snapshot.
    SnapshotHistory history;
    std::int32_t viewMode = kViewBoids;
    MeterSmoothing meterSmoothing;

    const platform::OsMesaLibrary* osmesaLib = nullptr;
    platform::OsMesaLibrary::Context osmesaContext = nullptr; // non-null exactly while in use
    std::vector<std::uint8_t> osmesaPixels;                   // RGBA, bottom row first
    std::int32_t osmesaWidth = 0;
    std::int32_t osmesaHeight = 0;
    decltype(platform::OsMesaLibrary::makeCurrent) osmesaMakeCurrent = nullptr;
    decltype(platform::OsMesaLibrary::destroyContext) osmesaDestroyContext = nullptr;
    platform::SoftwareBlitWindow osmesaBlitWindow;
    std::unique_ptr<GladGLContext> osmesaGl; // the software context's function table

    // What the current frame shows: built under pluginMutex, drawn without it.
    FrameViews frameViews;
    // Frames built (every frame of the loop), drawn and shown in the window. Written by the editor
    // thread, read by tests from any thread.
    struct FrameCounts {
        std::atomic<std::uint64_t> built{0};
        std::atomic<std::uint64_t> drawn{0};
        std::atomic<std::uint64_t> drawnInParts{0}; // of those drawn, the ones drawn in parts only
        std::atomic<std::uint64_t> presented{0};
    };
    FrameCounts frameCounts;

    std::thread uiThread;

    // Held by the editor thread whenever it uses `plugin` (the poll, the building of each frame's
    // views, each input event); taken by the host's thread only to cut off an editor whose thread did
    // not end in time.
    std::mutex pluginMutex;

private:
    // The drawing of the built frame into the current context: whole (the cached layer, drawn first
    // and kept when it is out of date, and the content over it, or the whole frame where no layer can
    // be kept), or with `damage` only its rectangles, each as the whole frame would draw it there.
    // Records what was drawn.
    void drawFrame(float frameWidth, float frameHeight, const FrameDamage* damage);
    // A rectangle of the frame in whole pixels, rows counted from the bottom.
    struct PixelRect {
        int x, y, w, h;
    };
    PixelRect pixelRect(CanvasRect canvasRect, float frameWidth, float frameHeight) const;
    // The kept layer's pixels in `pixels` (copied where the context can, else drawn).
    void drawLayerImage(float frameWidth, float frameHeight, PixelRect pixels);
    // Whether the frame of fw x fh pixels now built differs from the last drawn one.
    bool frameChanged(float frameWidth, float frameHeight) const;
    // Whether the layer image holds the layer of a frame of fw x fh pixels with the current views.
    bool layerCurrent(float frameWidth, float frameHeight) const;
    void runThread(const InitData& init);
    // Draws and handles events while `running` is set. False when the connection to the display was
    // lost (the server went away), which ends the loop too.
    bool frameLoop();
    void runFrame();
    void exitSequence();
    // Resizes the view to its parent's size when they differ (not during a grip drag); with
    // `setScale` the scale follows at once, without easing.
    void followParentWindow(bool setScale);
    // The function table of the context the editor draws with now.
    const GladGLContext* currentGl();
    // Tells Open that the view exists in the host's window.
    void reportRealized();
    // The last thing the thread does: tells Open and Close that it has ended, or deletes an abandoned
    // editor.
    void threadFinished();
    // Cuts the editor off from its plug-in and leaves it to its running thread (after a timed-out Close).
    void abandon();
    // A pointer position of an event in view pixels as the handlers see it.
    PointerInput pointerAt(double px, double py, double time) const;

    // The last frame drawn: its views and its geometry (valid once one was drawn).
    FrameViews drawnViews;
    struct DrawnGeometry {
        bool valid = false;
        float width = 0.0f, height = 0.0f, scale = 0.0f, offsetX = 0.0f, offsetY = 0.0f;
        bool operator==(const DrawnGeometry&) const = default;
    };
    DrawnGeometry drawnGeometry;
    bool frameRequested = true;
    // The cached layer: an image of the frame's size in the drawing context it was made in.
    struct Layer {
        NVGcontext* context = nullptr;
        int image = 0;
        int width = 0, height = 0;
        bool unsupported = false; // the context cannot keep one: whole frames are drawn
        bool valid = false;       // the image holds the layer of `geometry` and `key`
        DrawnGeometry geometry;
        FrameLayerKey key;
    };
    Layer layer;
    std::chrono::steady_clock::time_point createdAt = std::chrono::steady_clock::now();

    std::mutex lifecycleMutex;
    // Open and Close wait on it for the thread (serving, on Windows, what the thread's window calls send
    // to the host's windows meanwhile).
    platform::HostThreadWait lifecycleWait;
    bool threadEnded = false;
    bool viewRealized = false;
    std::atomic<bool> hiddenRequested{false};
    bool orphaned = false;
};

// The view's event function: failure when the view carries no TavixUI, success otherwise.
PuglStatus TavixUI_onEvent(PuglView* view, const PuglEvent* event);
