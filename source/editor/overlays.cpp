/*
 * Hands each input event to the editor's overlays in a fixed front-to-back order and stops at the
 * first one that reports taking it. overlayStack lists the constant overlay singletons,
 * overlayTakesEvents keeps only those that are open (and backed by a plug-in when they need one),
 * and offerFrontToBack walks them. The per-event functions only wrap the matching virtual call.
 * Key presses are also filtered by shortcutsFirst, so each overlay is asked in exactly one of the
 * two rounds.
 */
#include "editor/overlays.h"

#include "editor/delete_dialog.h"
#include "editor/link_slot_menu.h"
#include "editor/preset_browser.h"
#include "editor/rename_dialog.h"
#include "editor/save_dialog.h"
#include "editor/tavix_ui.h"

// The defaults decline, so the event moves on to the next overlay and then to the controls
// beneath.
bool Overlay::onPress(TavixUI&, const PointerInput&) const {
    return false;
}
bool Overlay::onMotion(TavixUI&, const PointerInput&) const {
    return false;
}
bool Overlay::onWheel(TavixUI&, const PointerInput&, float) const {
    return false;
}
bool Overlay::onKey(TavixUI&, const KeyInput&) const {
    return false;
}
bool Overlay::onText(TavixUI&, const TextInput&) const {
    return false;
}

std::span<const Overlay* const> overlayStack() {
    // Built once, on the first call; the array order is the offer order, so an open rename dialog
    // is asked before the link-slot menu, and so on down to the preset browser.
    static const Overlay* const kStack[] = {&renameDialogOverlay(), &linkSlotMenuOverlay(),
                                            &saveDialogOverlay(), &deleteDialogOverlay(),
                                            &presetBrowserOverlay()};
    return kStack;
}

bool overlayTakesEvents(const Overlay& overlay, const TavixUI& ui) {
    // The plug-in test only matters for an overlay whose needsPlugin() is true; any other open
    // overlay takes events without one.
    return overlay.isOpen(ui) && (ui.plugin != nullptr || !overlay.needsPlugin());
}

namespace {

template <class Take>
bool offerFrontToBack(TavixUI& ui, Take take) {
    for (const Overlay* overlay : overlayStack())
        if (overlayTakesEvents(*overlay, ui) && take(*overlay)) return true;
    return false;
}

} // namespace

bool overlaysTakePress(TavixUI& ui, const PointerInput& in) {
    return offerFrontToBack(ui, [&](const Overlay& o) { return o.onPress(ui, in); });
}

bool overlaysTakeMotion(TavixUI& ui, const PointerInput& in) {
    return offerFrontToBack(ui, [&](const Overlay& o) { return o.onMotion(ui, in); });
}

bool overlaysTakeWheel(TavixUI& ui, const PointerInput& in, float dy) {
    return offerFrontToBack(ui, [&](const Overlay& o) { return o.onWheel(ui, in, dy); });
}

bool overlaysTakeText(TavixUI& ui, const TextInput& text) {
    return offerFrontToBack(ui, [&](const Overlay& o) { return o.onText(ui, text); });
}

bool overlaysTakeKey(TavixUI& ui, const KeyInput& key, KeyRound round) {
    // In the AfterShortcuts round only overlays whose shortcutsFirst() is true are asked, and in
    // BeforeShortcuts only the others.
    const bool wantShortcutsFirst = round == KeyRound::AfterShortcuts;
    return offerFrontToBack(
        ui, [&](const Overlay& o) { return o.shortcutsFirst() == wantShortcutsFirst && o.onKey(ui, key); });
}

bool overlaysHoldKeyReleases(const TavixUI& ui) {
    // This offers nothing; any one eligible overlay that holds releases is enough.
    for (const Overlay* overlay : overlayStack())
        if (overlayTakesEvents(*overlay, ui) && overlay->holdsKeyReleases()) return true;
    return false;
}
