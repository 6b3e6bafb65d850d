// The editor's window layer: a world (one X connection, owned by the thread that creates it), views
// inside it (a child window of the host's window with an OpenGL 2.1 context), their events and hints,
// and a headless backend that realizes without any display for tests.
//
// Threads: every call that takes a world, or a view of that world, must be made on the thread that
// created the world. The host's threads never call into this layer. The only calls that may come
// from another thread are the test hooks declared in pugl_testing.h.
//
// Errors from the X server never end the process: while a world exists, X protocol errors on its
// connection are recorded in the world and a lost connection makes `puglUpdate` report
// PUGL_BACKEND_FAILED. Errors on connections that are not ours go to the handlers installed before.
#pragma once

#include <cstdint>

struct GladGLContext;

// ---------------------------------------------------------------------------------------------------
// Basic types

typedef struct PuglWorldImpl PuglWorld;
typedef struct PuglViewImpl PuglView;
typedef struct PuglBackendImpl PuglBackend;

// A native window: an X11 window id.
typedef uintptr_t PuglNativeView;
typedef void* PuglHandle;

// Window coordinates and sizes in pixels.
typedef int16_t PuglCoord;
typedef uint16_t PuglSpan;

typedef struct {
    PuglSpan width;
    PuglSpan height;
} PuglArea;

typedef enum {
    PUGL_SUCCESS,
    PUGL_FAILURE,
    PUGL_UNKNOWN_ERROR,
    PUGL_BAD_BACKEND,
    PUGL_BAD_CONFIGURATION,
    PUGL_BAD_PARAMETER,
    PUGL_BACKEND_FAILED,
    PUGL_REALIZE_FAILED,
    PUGL_SET_FORMAT_FAILED,
    PUGL_CREATE_CONTEXT_FAILED,
    PUGL_NO_MEMORY,
} PuglStatus;

// ---------------------------------------------------------------------------------------------------
// World

typedef enum {
    PUGL_PROGRAM, // the world belongs to an application
    PUGL_MODULE,  // the world belongs to a plug-in inside a host's process
} PuglWorldType;

typedef enum {
    PUGL_WORLD_THREADS = 1u << 0u,  // the process uses Xlib from several threads
    PUGL_WORLD_HEADLESS = 1u << 1u, // no display: views realize without windows and never draw
} PuglWorldFlag;

typedef uint32_t PuglWorldFlags;

typedef enum {
    PUGL_CLASS_NAME, // the window class (WM_CLASS) of the world's views
} PuglStringHint;

// Opens the world's own X connection (the display named by $DISPLAY). Null when no display can be
// opened or memory runs out. A headless world (flag, or pugl_testing.h's switch) opens nothing.
PuglWorld* puglNewWorld(PuglWorldType type, PuglWorldFlags flags);

// Frees the world, first freeing any view still in it, and closes its connection.
void puglFreeWorld(PuglWorld* world);

PuglStatus puglSetWorldString(PuglWorld* world, PuglStringHint key, const char* value);

// Seconds on a steady clock, 0 at the world's creation. Event times use the same clock.
double puglGetTime(const PuglWorld* world);

// Processes events: waits until an event arrives or `timeout` seconds pass (0: no wait; negative:
// wait without limit), then dispatches everything that is waiting, and then, inside each view's
// context, one expose event for every view that was obscured (puglObscureView or the server's own
// expose) since its last expose, followed by a buffer swap. PUGL_BACKEND_FAILED when the connection
// is lost; PUGL_SUCCESS otherwise, also when the wait timed out.
PuglStatus puglUpdate(PuglWorld* world, double timeout);

// The world's X Display (as void*); null for a headless world.
void* puglGetNativeWorld(PuglWorld* world);

// ---------------------------------------------------------------------------------------------------
// Events

typedef enum {
    PUGL_NOTHING,
    PUGL_REALIZE,   // the view's window and context exist; dispatched inside the context
    PUGL_UNREALIZE, // the view's window and context are about to go; dispatched inside the context
    PUGL_CONFIGURE, // the view's position or size changed
    PUGL_EXPOSE,    // the view must be drawn; dispatched inside the context, the swap follows
    PUGL_CLOSE,     // the window manager asked the window to close
    PUGL_FOCUS_IN,
    PUGL_FOCUS_OUT,
    PUGL_KEY_PRESS,
    PUGL_KEY_RELEASE,
    PUGL_TEXT, // one typed character
    PUGL_POINTER_IN,
    PUGL_POINTER_OUT,
    PUGL_BUTTON_PRESS,
    PUGL_BUTTON_RELEASE,
    PUGL_MOTION,
    PUGL_SCROLL,
} PuglEventType;

typedef enum {
    PUGL_IS_SEND_EVENT = 1u << 0u, // the event was sent by another client (XSendEvent) or injected
} PuglEventFlag;

typedef uint32_t PuglEventFlags;

typedef enum {
    PUGL_MOD_SHIFT = 1u << 0u,
    PUGL_MOD_CTRL = 1u << 1u,
    PUGL_MOD_ALT = 1u << 2u,
    PUGL_MOD_SUPER = 1u << 3u,
    PUGL_MOD_NUM_LOCK = 1u << 4u,
    PUGL_MOD_CAPS_LOCK = 1u << 5u,
} PuglMod;

// Modifier state: the PuglMod bits held when the event happened.
typedef uint32_t PuglMods;

// Key values outside Unicode's ranges of printable characters. A key event's `key` is either one of
// these or the Unicode code point of the key's unshifted symbol (lower-case letters, digits...).
// Both Enter keys give PUGL_KEY_ENTER; the keypad's navigation keys give the navigation values.
typedef enum {
    PUGL_KEY_BACKSPACE = 0x08,
    PUGL_KEY_TAB = 0x09,
    PUGL_KEY_ENTER = 0x0D,
    PUGL_KEY_ESCAPE = 0x1B,
    PUGL_KEY_DELETE = 0x7F,
    PUGL_KEY_F1 = 0xE000,
    PUGL_KEY_F2,
    PUGL_KEY_F3,
    PUGL_KEY_F4,
    PUGL_KEY_F5,
    PUGL_KEY_F6,
    PUGL_KEY_F7,
    PUGL_KEY_F8,
    PUGL_KEY_F9,
    PUGL_KEY_F10,
    PUGL_KEY_F11,
    PUGL_KEY_F12,
    PUGL_KEY_LEFT = 0xE040,
    PUGL_KEY_UP,
    PUGL_KEY_RIGHT,
    PUGL_KEY_DOWN,
    PUGL_KEY_PAGE_UP,
    PUGL_KEY_PAGE_DOWN,
    PUGL_KEY_HOME,
    PUGL_KEY_END,
    PUGL_KEY_INSERT,
    PUGL_KEY_SHIFT_L = 0xE060,
    PUGL_KEY_SHIFT_R,
    PUGL_KEY_CTRL_L,
    PUGL_KEY_CTRL_R,
    PUGL_KEY_ALT_L,
    PUGL_KEY_ALT_R,
    PUGL_KEY_SUPER_L,
    PUGL_KEY_SUPER_R,
    PUGL_KEY_MENU,
    PUGL_KEY_CAPS_LOCK,
    PUGL_KEY_NUM_LOCK,
    PUGL_KEY_SCROLL_LOCK,
    PUGL_KEY_PRINT_SCREEN,
    PUGL_KEY_PAUSE,
} PuglKey;

typedef enum {
    PUGL_SCROLL_UP,    // away from the user (wheel up, X button 4)
    PUGL_SCROLL_DOWN,  // towards the user (X button 5)
    PUGL_SCROLL_LEFT,  // X button 6
    PUGL_SCROLL_RIGHT, // X button 7
} PuglScrollDirection;

typedef enum {
    PUGL_CROSSING_NORMAL,
    PUGL_CROSSING_GRAB,
    PUGL_CROSSING_UNGRAB,
} PuglCrossingMode;

// The fields every event starts with. Realize, unrealize and close events carry nothing more.
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
} PuglAnyEvent;

typedef PuglAnyEvent PuglRealizeEvent;
typedef PuglAnyEvent PuglUnrealizeEvent;
typedef PuglAnyEvent PuglCloseEvent;

// Position relative to the parent and size of the view, in pixels.
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    PuglCoord x;
    PuglCoord y;
    PuglSpan width;
    PuglSpan height;
} PuglConfigureEvent;

// The area to draw, in view pixels (always the whole view).
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    PuglCoord x;
    PuglCoord y;
    PuglSpan width;
    PuglSpan height;
} PuglExposeEvent;

typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    PuglCrossingMode mode;
} PuglFocusEvent;

// Pointer positions (x, y) are in view pixels, (xRoot, yRoot) on the screen; times are seconds on
// the world's clock.
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
    uint32_t keycode; // the X key code of the physical key
    uint32_t key;     // PuglKey or the code point of the unshifted symbol; 0 when there is none
    // The event as the server sent it, so that it can be handed on unchanged: the key's first (unshifted)
    // symbol in the keyboard map, 0 when the key has none; the modifier and button state; the server's
    // time stamp in milliseconds (0 for an injected event).
    uint32_t symbol;
    uint32_t nativeState;
    uint32_t nativeTime;
} PuglKeyEvent;

typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
    uint32_t keycode;   // the key that produced the character, 0 when it came from an input method
    uint32_t character; // Unicode code point, never below 32 and never 127
    char string[8];     // its UTF-8 encoding, NUL-terminated
} PuglTextEvent;

typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
    PuglCrossingMode mode;
} PuglCrossingEvent;

// Buttons count from 0: left 0, right 1, middle 2, further buttons 3 and on (X buttons 8 and on).
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
    uint32_t button;
} PuglButtonEvent;

typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
} PuglMotionEvent;

// One wheel notch: dy = 1 away from the user, -1 towards; dx = -1 left, 1 right.
typedef struct {
    PuglEventType type;
    PuglEventFlags flags;
    double time;
    double x;
    double y;
    double xRoot;
    double yRoot;
    PuglMods state;
    PuglScrollDirection direction;
    double dx;
    double dy;
} PuglScrollEvent;

typedef union {
    PuglEventType type;
    PuglAnyEvent any;
    PuglConfigureEvent configure;
    PuglExposeEvent expose;
    PuglFocusEvent focus;
    PuglKeyEvent key;
    PuglTextEvent text;
    PuglCrossingEvent crossing;
    PuglButtonEvent button;
    PuglMotionEvent motion;
    PuglScrollEvent scroll;
} PuglEvent;

typedef PuglStatus (*PuglEventFunc)(PuglView* view, const PuglEvent* event);

// ---------------------------------------------------------------------------------------------------
// View

typedef enum {
    PUGL_CONTEXT_VERSION_MAJOR, // default 2
    PUGL_CONTEXT_VERSION_MINOR, // default 0
    PUGL_CONTEXT_PROFILE,       // PUGL_OPENGL_COMPATIBILITY_PROFILE (default) or ..._CORE_PROFILE
    PUGL_RED_BITS,              // default 8
    PUGL_GREEN_BITS,            // default 8
    PUGL_BLUE_BITS,             // default 8
    PUGL_ALPHA_BITS,            // default PUGL_DONT_CARE
    PUGL_DEPTH_BITS,            // default PUGL_DONT_CARE
    PUGL_STENCIL_BITS,          // default PUGL_DONT_CARE
    PUGL_DOUBLE_BUFFER,         // PUGL_TRUE (default) or PUGL_FALSE
    PUGL_SWAP_INTERVAL,         // frames per swap, PUGL_DONT_CARE (default) keeps the driver's setting
    PUGL_NUM_VIEW_HINTS,
} PuglViewHint;

enum {
    PUGL_DONT_CARE = -1,
    PUGL_FALSE = 0,
    PUGL_TRUE = 1,
    PUGL_OPENGL_CORE_PROFILE = 2,
    PUGL_OPENGL_COMPATIBILITY_PROFILE = 3,
};

typedef enum {
    PUGL_DEFAULT_SIZE, // the size the view is realized with
    PUGL_CURRENT_SIZE, // the view's size now; setting it resizes the window (no move, no raise)
} PuglSizeHint;

typedef enum {
    PUGL_DEFAULT_POSITION, // the position the view is realized at, relative to its parent
    PUGL_CURRENT_POSITION, // the position now; setting it moves the window
} PuglPositionHint;

typedef enum {
    PUGL_SHOW_PASSIVE,     // map the window without raising it or taking the keyboard focus
    PUGL_SHOW_RAISE,       // map and raise it
    PUGL_SHOW_FORCE_RAISE, // map, raise and take the keyboard focus
} PuglShowCommand;

PuglView* puglNewView(PuglWorld* world);

// Unrealizes the view when it is realized, then frees it.
void puglFreeView(PuglView* view);

PuglWorld* puglGetWorld(PuglView* view);

void puglSetHandle(PuglView* view, PuglHandle handle);
PuglHandle puglGetHandle(PuglView* view);

PuglStatus puglSetEventFunc(PuglView* view, PuglEventFunc eventFunc);

// Before realizing only (PUGL_FAILURE afterwards).
PuglStatus puglSetBackend(PuglView* view, const PuglBackend* backend);
PuglStatus puglSetViewHint(PuglView* view, PuglViewHint hint, int value);

// The OpenGL backend: a GLX context of the version and profile of the hints, with the pixel format of
// the hints, whose functions are loaded into a table of the view's own (puglGetGladContext).
const PuglBackend* puglGlBackend(void);

// Sizes must be positive. Setting PUGL_CURRENT_SIZE before realizing sets the default size; after
// realizing it resizes the window at once and `puglGetSizeHint` reports the new size straight away.
PuglStatus puglSetSizeHint(PuglView* view, PuglSizeHint hint, PuglSpan width, PuglSpan height);
PuglArea puglGetSizeHint(const PuglView* view, PuglSizeHint hint);

PuglStatus puglSetPositionHint(PuglView* view, PuglPositionHint hint, int x, int y);

// Makes the view a child of the native window `parent` (before realizing only; 0: a top-level
// window).
PuglStatus puglSetParent(PuglView* view, PuglNativeView parent);

// Creates the window (unmapped) and the context, dispatches PUGL_REALIZE inside the context and then
// one PUGL_CONFIGURE. PUGL_BAD_BACKEND without a backend; PUGL_BAD_CONFIGURATION without a default
// size; PUGL_FAILURE when already realized; PUGL_BACKEND_FAILED when the connection is lost;
// PUGL_REALIZE_FAILED, PUGL_SET_FORMAT_FAILED or PUGL_CREATE_CONTEXT_FAILED when the window, its pixel
// format or the context cannot be made (nothing is left behind then).
PuglStatus puglRealize(PuglView* view);

// Dispatches PUGL_UNREALIZE inside the context, then destroys the context and the window (a window
// that the host destroyed already is only forgotten).
PuglStatus puglUnrealize(PuglView* view);

// Realizes the view first when needed, then maps it.
PuglStatus puglShow(PuglView* view, PuglShowCommand command);
// Unmaps the view (it stays realized; puglShow maps it again).
PuglStatus puglHide(PuglView* view);

// Whether the view's window is mapped (shown and not unmapped since).
bool puglGetVisible(const PuglView* view);

// The view's X window; 0 before realizing and once the window has been destroyed by someone else
// (for instance together with the host's window). A realized headless view reports a made-up id,
// never 0, that names no window.
PuglNativeView puglGetNativeView(PuglView* view);

// The desktop's scale: the X resource Xft.dpi divided by 96, 1.0 when it is not set.
double puglGetScaleFactor(const PuglView* view);

// Gives the view the keyboard focus (the focus returns to the parent when the view goes away).
PuglStatus puglGrabFocus(PuglView* view);

// Asks for one expose of the whole view at the end of the next `puglUpdate`.
PuglStatus puglObscureView(PuglView* view);

// Makes the view's context current on this thread (and releases it). PUGL_FAILURE when the view is
// not realized or its window no longer exists.
PuglStatus puglEnterContext(PuglView* view);
PuglStatus puglLeaveContext(PuglView* view);

// ---------------------------------------------------------------------------------------------------
// What the editor's frame loop needs beyond the event loop: its own drawing pass runs inside
// puglEnterContext/puglLeaveContext and presents its frame with puglSwapBuffers; it follows the
// host's window through puglGetParentSize.

// The view's OpenGL function table, loaded for the view's context when it was realized; valid while
// the view stays realized. Null for a headless view or without the OpenGL backend.
GladGLContext* puglGetGladContext(PuglView* view);

// Presents the back buffer of a double-buffered view. Call inside the view's context.
PuglStatus puglSwapBuffers(PuglView* view);

// Whether a buffer swap copies the view's back buffer to the window and leaves the back buffer as it
// was, so that the next frame may draw over the last one and redraw only what changed. Where the
// OpenGL offers pixel formats that swap by copying, one of them is chosen. False when it offers none
// (the back buffer's content is then undefined after a swap), for a single-buffered or a headless
// view and before realizing.
bool puglGetBackBufferKept(const PuglView* view);

// The size of the view's parent window, followed through the server's notifications (no round
// trip); {0, 0} when the view is not realized, has no parent, or the parent no longer exists.
PuglArea puglGetParentSize(const PuglView* view);
