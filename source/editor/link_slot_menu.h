// The link-slot menu: five rows "Slot 0" .. "Slot 4" under the Link Slot dropdown; a row sends the
// Link Slot parameter. Drawn and asked only with a plug-in.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
struct DialogState;
class EditorPlugin;
class Overlay;
class TavixUI;

struct LinkSlotMenuView {
    bool open = false; // open and with a plug-in
    int selected = 0;  // the Link Slot parameter, truncated
    int hover = -1;    // slotMenuHover
};

void buildLinkSlotMenuView(const DialogState& state, EditorPlugin* plugin, LinkSlotMenuView& view);
void drawLinkSlotMenu(NVGcontext* vg, int font, const LinkSlotMenuView& view, CanvasRect canvas);

const Overlay& linkSlotMenuOverlay();

// Opens the menu, or closes it when it is open, with no row under the pointer.
void toggleLinkSlotMenu(TavixUI& ui);
