/*
 * Builds every overlay's view from the editor state and draws the overlays in one fixed order,
 * browser first and rename last. A later overlay covers an earlier one wherever both are open.
 */
#include "editor/dialogs.h"

#include "editor/tavix_ui.h"

void buildDialogsView(TavixUI& ui, EditorPlugin* plugin, double time, DialogsView& view) {
    buildPresetBrowserView(ui, plugin, view.browser);
    buildSaveDialogView(ui.dialogs, time, view.save);
    buildDeleteDialogView(ui.dialogs, view.deleteConfirm);
    buildLinkSlotMenuView(ui.dialogs, plugin, view.slotMenu);
    buildRenameDialogView(ui.dialogs, time, view.rename);
}

void drawDialogs(NVGcontext* vg, int font, const DialogsView& view, CanvasRect canvas) {
    drawPresetBrowser(vg, font, view.browser, canvas);
    drawSaveDialog(vg, font, view.save, canvas);
    drawDeleteDialog(vg, font, view.deleteConfirm, canvas);
    drawLinkSlotMenu(vg, font, view.slotMenu, canvas);
    drawRenameDialog(vg, font, view.rename, canvas);
}
