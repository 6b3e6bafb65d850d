// The Win32 part of worlds and views (windows of this module's own class, WGL contexts). Included by
// pugl_internal.h only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace pugl_detail {

struct WglState; // the WGL side of a view (pugl_wgl_win.cpp)
struct WglStateDeleter {
    void operator()(WglState* state) const;
};

struct WorldSystem {
    // Set by `signalWake` (pugl_wake_win.cpp); the event wait of `puglUpdate` waits for it too.
    HANDLE wakeEvent = nullptr;
    // Ends the event wait when its timeout is due: a waitable timer, of high resolution where the
    // system has one, so that a wait of a few milliseconds is not stretched to the system's tick.
    HANDLE waitTimer = nullptr;
    // The module that holds this code: the instance of the window class.
    HINSTANCE module = nullptr;

    // Message times (32-bit milliseconds that wrap) extended to 64 bits and tied to the world's clock
    // at the first message that carries one.
    bool timeBaseSet = false;
    uint64_t lastMessageTime = 0;
    double messageTimeOffset = 0.0;
};

struct ViewSystem {
    HWND window = nullptr;
    HDC dc = nullptr;            // the window's own device context (the class has CS_OWNDC)
    bool windowGone = false;     // the window was destroyed by someone else (with the host's window)
    bool destroying = false;     // the view destroys its window itself
    std::wstring windowClass;    // the registered class the window was made of
    bool pointerTracked = false; // the pointer is inside and its leaving will be reported
    wchar_t highSurrogate = 0;   // the first half of a character typed as two UTF-16 units
    std::unique_ptr<WglState, WglStateDeleter> wgl;
};

// The key value of a key event (PuglKey or a code point) for a virtual key; `extended` is the
// message's extended-key bit and `scanCode` its scan code (they tell the right-hand modifiers apart).
// 0 when the key has none. (pugl_keys_win.cpp)
uint32_t virtualKeyToKey(unsigned virtualKey, bool extended, unsigned scanCode);

// The PuglMod bits of the modifier keys held now, as the calling thread's key state has them.
PuglMods keyboardModifiers();

// Unicode text from UTF-16 units one at a time: a unit that is not a surrogate is a character; a high
// surrogate is kept in `pendingHigh` until the low one follows. Returns the character, or 0 when
// none is complete (a lone high or low surrogate is dropped).
uint32_t takeUtf16Unit(wchar_t unit, wchar_t& pendingHigh);

// WGL (pugl_wgl_win.cpp). `glContextCreate` sets the window's pixel format, makes the context of the
// hints and loads its function table; the rest act on that context.
PuglStatus glContextCreate(PuglView* view);
void glContextDestroy(PuglView* view);
PuglStatus glContextEnter(PuglView* view);
PuglStatus glContextLeave(PuglView* view);
PuglStatus glContextSwap(PuglView* view);
// Whether a swap leaves the back buffer as it was: the window's format swaps by copying.
bool glContextBackBufferKept(const PuglView* view);
GladGLContext* glContextTable(PuglView* view);

} // namespace pugl_detail
