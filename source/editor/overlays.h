// The overlays (the menus and dialogs that lie over the canvas) and the order in which they are
// asked: every press, motion, wheel step, key and text event is offered to the open overlays front to
// back before the controls beneath them see it. At most one overlay is open at a time in practice;
// the order still decides what happens when a press opens one overlay as it closes another.
//
// An overlay keeps no state of its own: its open flag, texts and hover rows live in the editor's
// DialogState (dialogs.h); the overlay objects are constant singletons that read and change it.
#pragma once

#include <span>

#include "editor/editor_input.h"

class TavixUI;

class Overlay {
public:
    // Open now (its flag in the editor's DialogState).
    virtual bool isOpen(const TavixUI& ui) const = 0;
    // Only with a plug-in does it take events (the preset browser and the link-slot menu).
    virtual bool needsPlugin() const { return false; }

    // Each answers whether the overlay took the event; the controls beneath do not see a taken event.
    // The defaults take nothing.
    virtual bool onPress(TavixUI& ui, const PointerInput& in) const;
    virtual bool onMotion(TavixUI& ui, const PointerInput& in) const;
    virtual bool onWheel(TavixUI& ui, const PointerInput& in, float dy) const;
    virtual bool onKey(TavixUI& ui, const KeyInput& key) const;
    virtual bool onText(TavixUI& ui, const TextInput& text) const;

    // While it is open, key releases are not passed on to the host.
    virtual bool holdsKeyReleases() const { return false; }
    // The editor's own shortcuts (undo, redo) are tried before this overlay gets a key press.
    virtual bool shortcutsFirst() const { return false; }

protected:
    ~Overlay() = default;
};

// Every overlay, front to back: rename dialog, link-slot menu, save dialog, delete confirmation,
// preset browser.
std::span<const Overlay* const> overlayStack();

// Whether the overlay is open and may take events now (with a plug-in when it needs one).
bool overlayTakesEvents(const Overlay& overlay, const TavixUI& ui);

// Offer an event to the open overlays front to back; true when one took it.
bool overlaysTakePress(TavixUI& ui, const PointerInput& in);
bool overlaysTakeMotion(TavixUI& ui, const PointerInput& in);
bool overlaysTakeWheel(TavixUI& ui, const PointerInput& in, float dy);
bool overlaysTakeText(TavixUI& ui, const TextInput& text);

// Key presses come in two rounds around the editor's shortcuts: before them to the overlays whose
// shortcutsFirst() is false, after them to the others.
enum class KeyRound { BeforeShortcuts, AfterShortcuts };
bool overlaysTakeKey(TavixUI& ui, const KeyInput& key, KeyRound round);

// Whether an open overlay holds key releases back from the host.
bool overlaysHoldKeyReleases(const TavixUI& ui);
