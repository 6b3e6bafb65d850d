// The overlay stack: its front-to-back order, which open overlays take events with and without a
// plug-in, which hold key releases back from the host, and which let the editor's shortcuts go first.
#include <gtest/gtest.h>

#include "editor/delete_dialog.h"
#include "editor/link_slot_menu.h"
#include "editor/overlays.h"
#include "editor/preset_browser.h"
#include "editor/rename_dialog.h"
#include "editor/save_dialog.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"

namespace {

// Each row opens one overlay in a fresh TavixUI, so only that overlay's DialogState flag is set
// while the others are checked to stay idle.
TEST(OverlayStack, OrderAndWhatEachOpenOverlayTakes) {
    const auto stack = overlayStack();
    ASSERT_EQ(stack.size(), 5u);
    EXPECT_EQ(stack[0], &renameDialogOverlay());
    EXPECT_EQ(stack[1], &linkSlotMenuOverlay());
    EXPECT_EQ(stack[2], &saveDialogOverlay());
    EXPECT_EQ(stack[3], &deleteDialogOverlay());
    EXPECT_EQ(stack[4], &presetBrowserOverlay());

    struct Row {
        const char* what;
        bool DialogState::*flag;
        const Overlay& overlay;
        bool withoutPlugin; // takes events without a plug-in
        bool holdsReleases;
        bool shortcutsFirst;
    };
    const Row rows[] = {
        {"rename", &DialogState::renameOpen, renameDialogOverlay(), true, true, true},
        {"link-slot menu", &DialogState::slotMenuOpen, linkSlotMenuOverlay(), false, false, false},
        {"save", &DialogState::saveDialogOpen, saveDialogOverlay(), true, true, false},
        {"delete", &DialogState::deleteConfirmOpen, deleteDialogOverlay(), true, true, false},
        {"browser", &DialogState::browserOpen, presetBrowserOverlay(), false, false, false},
    };
    // This is the same constructor argument the columns test passes for its "registry not open"
    // row; the rows here only compare having this plug-in against having none.
    editor_test::FakePlugin plugin(false);
    for (const Row& row : rows) {
        TavixUI ui;
        EXPECT_FALSE(overlayTakesEvents(row.overlay, ui)) << row.what << " closed";
        // The pointer to member opens just this row's overlay in the dialog state.
        ui.dialogs.*row.flag = true;
        EXPECT_EQ(overlayTakesEvents(row.overlay, ui), row.withoutPlugin) << row.what;
        // Without a plug-in, key releases are held only when the overlay both holds them and takes
        // events: the save dialog (true, true) holds them, while the browser never does.
        EXPECT_EQ(overlaysHoldKeyReleases(ui), row.holdsReleases && row.withoutPlugin) << row.what;
        ui.plugin = &plugin;
        EXPECT_TRUE(overlayTakesEvents(row.overlay, ui)) << row.what;
        EXPECT_EQ(overlaysHoldKeyReleases(ui), row.holdsReleases) << row.what;
        EXPECT_EQ(row.overlay.shortcutsFirst(), row.shortcutsFirst) << row.what;
        // Only the opened overlay takes events; the other four stay idle even with a plug-in
        // attached.
        for (const Overlay* other : overlayStack()) {
            if (other != &row.overlay) {
                EXPECT_FALSE(overlayTakesEvents(*other, ui)) << row.what;
            }
        }
    }
}

} // namespace
