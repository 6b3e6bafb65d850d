// The editor's input handlers: each event is decoded once (editor_input.h), offered to the open
// overlays front to back (overlays.h) and, when none takes it, handed to the control under the pointer
// (hit_regions.h) through its action (control_actions.h). Keys nobody takes go to the host's window.
#include "editor/editor_input.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "editor/control_actions.h"
#include "editor/hit_regions.h"
#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "platform/os/host_keys.h"

namespace {

PuglSpan toSpan(int value) {
    return static_cast<PuglSpan>(std::clamp(value, 1, 65535));
}

} // namespace

PointerInput pointerInput(double px, double py, double time, float scale, float offsetX, float offsetY) {
    PointerInput in;
    in.px = static_cast<float>(px);
    in.py = static_cast<float>(py);
    in.p = windowToCanvas(in.px, in.py, scale, offsetX, offsetY);
    in.time = time;
    return in;
}

PointerInput TavixUI::pointerAt(double px, double py, double time) const {
    return pointerInput(px, py, time, uiScale, offsetX, offsetY);
}

void TavixUI::onButtonPress(const PuglButtonEvent& event) {
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    if (overlaysTakePress(*this, in)) return;
    if (isOnLogo(in.p)) {
        pressLogo(*this);
        return;
    }
    if (plugin == nullptr) return;
    const ControlId id = hitTestControl(in.p);
    if (auto press = controlAction(id).press) press(*this, in);
}

void TavixUI::onButtonRelease(const PuglButtonEvent&) {
    if (gripResizing) {
        gripResizing = false;
        const int w = truncatedCanvasPixels(uiScale, kCanvasWidth);
        const int h = truncatedCanvasPixels(uiScale, kCanvasHeight);
        if (view != nullptr) puglSetSizeHint(view, PUGL_CURRENT_SIZE, toSpan(w), toSpan(h));
        if (plugin != nullptr) {
            int savedWidth = 0, savedHeight = 0;
            plugin->GetSavedEditorSize(savedWidth, savedHeight);
            plugin->SetSavedEditorSize(w, h);
            plugin->EditorResizeFromUI(w, h, true);
            // The size is part of the saved state: the host is told so that it saves it.
            if (savedWidth != w || savedHeight != h) plugin->MarkHostDirty();
        }
    }
    if (dragging && history.preDragPending && plugin != nullptr) undoCommit();
    std::lock_guard<std::mutex> lock(interactionMutex);
    dragging = false;
    dragId = kControlNone;
}

void TavixUI::onMotion(const PuglMotionEvent& event) {
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    pointerInside = true;
    mouseX = in.p.x;
    mouseY = in.p.y;

    if (gripResizing) {
        const GripDragSize size = gripDragSize(in.px, gripStartX, gripStartScale);
        uiScale = size.scale;
        if (view != nullptr)
            puglSetSizeHint(view, PUGL_CURRENT_SIZE, toSpan(size.width), toSpan(size.height));
        if (plugin != nullptr &&
            (std::abs(size.width - lastSentWidth) > 5 || std::abs(size.height - lastSentHeight) > 5)) {
            lastSentWidth = size.width;
            lastSentHeight = size.height;
            plugin->SetSavedEditorSize(size.width, size.height);
            plugin->EditorResizeFromUI(size.width, size.height, true);
            plugin->MarkHostDirty();
            gripStartX = in.px;
            gripStartScale = size.scale;
        }
        if (view != nullptr) puglObscureView(view);
        return;
    }

    if (overlaysTakeMotion(*this, in)) return;

    // A column drag takes the motion; the hover does not change meanwhile.
    ControlId dragged;
    {
        std::lock_guard<std::mutex> lock(interactionMutex);
        dragged = dragging ? dragId : kControlNone;
    }
    if (dragged != kControlNone) {
        if (plugin == nullptr) return;
        if (auto drag = controlAction(dragged).drag) drag(*this, in);
        return;
    }

    if (plugin == nullptr) return;
    const ControlId hovered = hitTestControl(in.p);
    std::lock_guard<std::mutex> lock(interactionMutex);
    hoverId = hovered;
}

void TavixUI::onPointerOut(const PuglCrossingEvent&) {
    pointerInside = false;
    hoveredPeerId = 0;
}

void TavixUI::onScroll(const PuglScrollEvent& event) {
    if (plugin == nullptr) return;
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    const auto dy = static_cast<float>(event.dy);
    if (overlaysTakeWheel(*this, in, dy)) return;
    const ControlId id = hitTestControl(in.p);
    if (auto wheel = controlAction(id).wheel) wheel(*this, in, dy);
}

void TavixUI::onKey(const PuglKeyEvent& event, bool press) {
    if (!press) {
        // Releases go to the host, also of keys whose press the editor took, unless a dialog holds them.
        if (!overlaysHoldKeyReleases(*this)) forwardKey(event, false);
        return;
    }
    KeyInput key;
    key.key = event.key;
    key.keycode = event.keycode;
    key.mods = event.state;
    if (overlaysTakeKey(*this, key, KeyRound::BeforeShortcuts)) return;
    if (plugin != nullptr && takeShortcut(*this, key)) return;
    if (overlaysTakeKey(*this, key, KeyRound::AfterShortcuts)) return;
    forwardKey(event, true);
}

void TavixUI::onText(const PuglTextEvent& event) {
    // Typed text goes to the open text field of a dialog; the host never gets it.
    TextInput text;
    text.character = event.character;
    static_assert(sizeof text.utf8 == sizeof event.string);
    for (std::size_t i = 0; i + 1 < sizeof text.utf8; ++i)
        text.utf8[i] = event.string[i];
    overlaysTakeText(*this, text);
}

void TavixUI::forwardKey(const PuglKeyEvent& event, bool press) {
    if (world == nullptr || view == nullptr) return;
    platform::forwardKeyToHostWindow(puglGetNativeWorld(world), puglGetNativeView(view), press, event.keycode,
                                     event.state, 0);
}
