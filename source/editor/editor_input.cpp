// The editor's input handlers: each event is decoded once (editor_input.h), offered to the open
// overlays front to back (overlays.h) and, when none takes it, handed to the control under the pointer
// (hit_regions.h) through its action (control_actions.h). Keys nobody takes go to the host's window.
#include "editor/editor_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "editor/control_actions.h"
#include "editor/hit_regions.h"
#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "platform/os/host_keys.h"

namespace {

// A size the report rule compares with the last size sent during a grip drag: more than this many
// pixels apart in width or height and the host is told.
constexpr int kGripReportPixels = 5;

PuglSpan toSpan(int value) {
    return static_cast<PuglSpan>(std::clamp(value, 1, 65535));
}

// The dialogs that take keys: the rename and save dialogs with their name fields and the delete
// confirmation. While one is open the editor keeps the keyboard.
bool keyDialogOpen(const TavixUI& ui) {
    return ui.dialogs.renameOpen || ui.dialogs.saveDialogOpen || ui.dialogs.deleteConfirmOpen;
}

// Every input handler ends by letting the keyboard focus follow those dialogs.
class FollowKeyDialogsAfter {
public:
    explicit FollowKeyDialogsAfter(TavixUI& ui) : ui(ui) {}
    ~FollowKeyDialogsAfter() { ui.followKeyDialogs(); }
    FollowKeyDialogsAfter(const FollowKeyDialogsAfter&) = delete;
    FollowKeyDialogsAfter& operator=(const FollowKeyDialogsAfter&) = delete;

private:
    TavixUI& ui;
};

KeyInput keyInputOf(const PuglKeyEvent& event) {
    KeyInput key;
    key.key = event.key;
    key.keycode = event.keycode;
    key.mods = event.state;
    key.symbol = event.symbol;
    key.nativeState = event.nativeState;
    key.nativeTime = event.nativeTime;
    const auto toInt = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e6, 1e6)) : 0;
    };
    key.rootX = toInt(event.xRoot);
    key.rootY = toInt(event.yRoot);
    return key;
}

bool keyCodeTracked(std::uint32_t keycode) {
    return keycode < static_cast<std::uint32_t>(kKeyCodeCount);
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

void TavixUI::followKeyDialogs() {
    const bool open = keyDialogOpen(*this);
    if (open && !keyDialogWasOpen)
        keyboardLink->takeFocus();
    else if (!open && keyDialogWasOpen)
        keyboardLink->returnFocus();
    keyDialogWasOpen = open;
}

void TavixUI::onButtonPress(const PuglButtonEvent& event) {
    const FollowKeyDialogsAfter follow(*this);
    // X gives a child window no focus of its own on a click: the editor takes it, so that its keys
    // (Ctrl+Z, the dialogs' fields) reach it.
    keyboardLink->takeFocus();
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    if (overlaysTakePress(*this, in)) return;
    if (isOnLogo(in.p)) {
        pressLogo(*this);
        return;
    }
    if (plugin == nullptr) return;
    const ControlId id = hitTestControl(in.p);
    if (auto press = controlAction(id).press) press(*this, id, in);
}

void TavixUI::onButtonRelease(const PuglButtonEvent&) {
    const FollowKeyDialogsAfter follow(*this);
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
    // The user lets go of the column.
    endColumnGesture();
    std::lock_guard<std::mutex> lock(interactionMutex);
    dragging = false;
    dragId = kControlNone;
}

void TavixUI::onMotion(const PuglMotionEvent& event) {
    const FollowKeyDialogsAfter follow(*this);
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    pointerInside = true;
    mouseX = in.p.x;
    mouseY = in.p.y;

    if (gripResizing) {
        const GripDragSize size = gripDragSize(in.px, gripStartX, gripStartScale);
        uiScale = size.scale;
        if (view != nullptr)
            puglSetSizeHint(view, PUGL_CURRENT_SIZE, toSpan(size.width), toSpan(size.height));
        if (plugin != nullptr && (std::abs(size.width - lastSentWidth) > kGripReportPixels ||
                                  std::abs(size.height - lastSentHeight) > kGripReportPixels)) {
            lastSentWidth = size.width;
            lastSentHeight = size.height;
            plugin->SetSavedEditorSize(size.width, size.height);
            plugin->EditorResizeFromUI(size.width, size.height, true);
            plugin->MarkHostDirty();
            // The drag picks up from a limit it was held at. Elsewhere the start stays where it is:
            // moving it to here would give the same scale, plus the rounding of every such step,
            // which in a long drag adds up to a pixel.
            if (size.held) {
                gripStartX = in.px;
                gripStartScale = size.scale;
            }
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
        if (auto drag = controlAction(dragged).drag) drag(*this, dragged, in);
        return;
    }

    if (plugin == nullptr) return;
    const ControlId hovered = hitTestControl(in.p);
    std::lock_guard<std::mutex> lock(interactionMutex);
    hoverId = hovered;
}

void TavixUI::onPointerOut(const PuglCrossingEvent&) {
    const FollowKeyDialogsAfter follow(*this);
    pointerInside = false;
    hoveredPeerId = 0;
    {
        // Nothing lies under a pointer that has left: no control stays lit.
        std::lock_guard<std::mutex> lock(interactionMutex);
        hoverId = kControlNone;
    }
    // The keyboard goes back to the host unless a dialog waits for keys.
    if (!keyDialogOpen(*this)) keyboardLink->returnFocus();
}

void TavixUI::onScroll(const PuglScrollEvent& event) {
    const FollowKeyDialogsAfter follow(*this);
    if (plugin == nullptr) return;
    const PointerInput in = pointerAt(event.x, event.y, event.time);
    if (overlaysTakeWheel(*this, in, static_cast<float>(event.dy))) return;
    const ControlId id = hitTestControl(in.p);
    if (auto wheel = controlAction(id).wheel) wheel(*this, id, event.dy);
}

void TavixUI::onKey(const PuglKeyEvent& event, bool press) {
    const FollowKeyDialogsAfter follow(*this);
    const KeyInput key = keyInputOf(event);
    const bool tracked = keyCodeTracked(key.keycode);
    if (!press) {
        // The release of a press the editor took is the editor's too; a dialog that takes keys holds
        // every release back; the others go to the host.
        if (tracked && keyPressTaken[key.keycode]) {
            keyPressTaken[key.keycode] = false;
            return;
        }
        if (overlaysHoldKeyReleases(*this)) return;
        if (key.symbol != 0) keyboardLink->forwardKey(key, false);
        return;
    }
    const bool taken = overlaysTakeKey(*this, key, KeyRound::BeforeShortcuts) || takeShortcut(*this, key) ||
                       overlaysTakeKey(*this, key, KeyRound::AfterShortcuts);
    if (tracked) keyPressTaken[key.keycode] = taken;
    // A key without a symbol in the keyboard map means nothing to the host either.
    if (!taken && key.symbol != 0) keyboardLink->forwardKey(key, true);
}

void TavixUI::onText(const PuglTextEvent& event) {
    const FollowKeyDialogsAfter follow(*this);
    // Typed text goes to the open text field of a dialog; the host never gets it.
    TextInput text;
    text.character = event.character;
    static_assert(sizeof text.utf8 == sizeof event.string);
    for (std::size_t i = 0; i + 1 < sizeof text.utf8; ++i)
        text.utf8[i] = event.string[i];
    overlaysTakeText(*this, text);
}

// ---------------------------------------------------------------------------------------------------
// The view's keyboard link

void ViewKeyboardLink::forwardKey(const KeyInput& key, bool press) {
    if (owner.world == nullptr || owner.view == nullptr) return;
    platform::HostKeyEvent event;
    event.press = press;
    event.keycode = key.keycode;
    event.state = key.nativeState;
    event.time = key.nativeTime;
    event.xRoot = key.rootX;
    event.yRoot = key.rootY;
    platform::forwardKeyToHostWindow(puglGetNativeWorld(owner.world), puglGetNativeView(owner.view), event);
}

void ViewKeyboardLink::takeFocus() {
    if (owner.view == nullptr || puglGetNativeView(owner.view) == 0) return;
    puglGrabFocus(owner.view);
}

void ViewKeyboardLink::returnFocus() {
    if (owner.world == nullptr || owner.view == nullptr) return;
    platform::returnFocusToHostWindow(puglGetNativeWorld(owner.world), puglGetNativeView(owner.view));
}
