// The link-slot menu: five rows "Slot 0" .. "Slot 4" under the Link Slot dropdown; a row sends the
// Link Slot parameter. Drawn and asked only with a plug-in.
#pragma once

#include "editor/dialog_parts.h"

struct DialogState;
class TavixUI;
class EditorPlugin;
class Overlay;
class TavixUI;

inline constexpr int kSlotMenuRows = 5;
// The panel hangs from the dropdown's lower edge and ends a unit above the canvas's, so that its
// outline is drawn whole.
inline constexpr CanvasRect kSlotMenuPanel{114.0f, 486.0f, 100.0f, 113.0f};
// The rows' bands for the pointer: row 0 from 488 to 510, then each further row the next 22 units
// (its upper edge belongs to the row above).
inline constexpr float kSlotMenuBandsTop = 488.0f;
inline constexpr float kSlotMenuBandHeight = 22.0f;
inline constexpr int kSlotLabelSize = 16;

// The row whose band holds py, or -1 above the first band and below the last.
int slotMenuRowAt(float py);

struct LinkSlotMenuView {
    bool open = false; // open and with a plug-in
    int selected = 0;  // the Link Slot parameter, truncated
    int hover = -1;    // slotMenuHover

    bool operator==(const LinkSlotMenuView&) const = default;
};

void buildLinkSlotMenuView(const DialogState& state, EditorPlugin* plugin, LinkSlotMenuView& view);
void drawLinkSlotMenu(NVGcontext* vg, int font, const LinkSlotMenuView& view, CanvasRect canvas);

// Opens the menu, or closes it when it is open (a press on the Link Slot dropdown); no row hovered.
void toggleSlotMenu(TavixUI& ui);

const Overlay& linkSlotMenuOverlay();
