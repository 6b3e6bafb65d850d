// The overlays through the editor's own event handlers, against a stand-in plug-in: the preset
// browser's rows, heights, scrolling and hits, its picks and its offer to delete; the link-slot menu's
// bands at their edges; Escape, a press outside and an empty name in the text dialogs; a save and a
// confirmed delete in a private preset folder with what the delete does to the modified mark; and a
// rename of the real plug-in reaching its registry slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialog_presets.h"
#include "editor/dialogs.h"
#include "editor/tavix_ui.h"
#include "editor/text_field.h"
#include "fake_plugin.h"
#include "plugin/plugin_fixture.h"
#include "presets/preset_test_support.h"
#include "pugl_events.h"

using editor_test::addFactoryPresets;
using editor_test::addUserPreset;
using editor_test::FakePlugin;

namespace {

// The editor's handlers at scale 1 without offsets: view pixels are canvas units.
struct EditorEvents {
    TavixUI& ui;

    void press(float x, float y) {
        ui.onButtonPress(editor_test::buttonEvent(PUGL_BUTTON_PRESS, x, y));
        ui.onButtonRelease(editor_test::buttonEvent(PUGL_BUTTON_RELEASE, x, y));
    }
    void move(float x, float y) { ui.onMotion(editor_test::motionEvent(x, y)); }
    void wheel(float dy, float x = 100.0f, float y = 300.0f) {
        ui.onScroll(editor_test::scrollEvent(x, y, dy));
    }
    void key(std::uint32_t key, PuglMods mods = 0) {
        PuglKeyEvent e{};
        e.type = PUGL_KEY_PRESS;
        e.key = key;
        e.state = mods;
        ui.onKey(e, true);
    }
    void type(const char* utf8) {
        PuglTextEvent e{};
        e.type = PUGL_TEXT;
        std::strncpy(e.string, utf8, sizeof e.string - 1);
        char32_t cp = 0;
        std::size_t length = 0;
        decodeUtf8(utf8, 0, cp, length);
        e.character = cp;
        ui.onText(e);
    }
};

class DialogsTest : public ::testing::Test {
protected:
    DialogsTest() {
        ui.plugin = &plugin;
        addFactoryPresets(presets());
    }
    tx::PresetManager& presets() { return plugin.presets; }
    // The top edge of the browser row for item `index` (scroll 0).
    float rowTop(int index) {
        std::vector<BrowserItem> items;
        buildBrowserItems(presets(), items);
        float y = browserFirstRowTop(0.0f);
        for (int i = 0; i < index; ++i)
            y += items[static_cast<std::size_t>(i)].isHeader ? kBrowserHeaderHeight : kBrowserRowHeight;
        return y;
    }

    tavix::test::TempDataHome dataHome; // a save that should not happen would land here
    FakePlugin plugin{false};
    TavixUI ui;
    EditorEvents events{ui};
};

TEST_F(DialogsTest, BrowserRowsHeightsScrollClampAndHits) {
    // Five factory presets in four categories: 4 + 4 x 16 + 5 x 20 = 168 units, no scrolling.
    std::vector<BrowserItem> items;
    buildBrowserItems(presets(), items);
    ASSERT_EQ(items.size(), 9u);
    const char* texts[] = {"Init",  "Init",          "Flock",   "Subtle",      "Wild",
                           "Tonal", "Spectral Only", "Spatial", "Spatial Only"};
    const int indices[] = {-1, 0, -1, 1, 2, -1, 3, -1, 4};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, texts[i]) << i;
        EXPECT_EQ(items[i].presetIndex, indices[i]) << i;
        EXPECT_EQ(items[i].isHeader, indices[i] < 0) << i;
        EXPECT_EQ(items[i].isFactory, indices[i] >= 0) << i;
    }
    EXPECT_FLOAT_EQ(browserContentHeight(items), 168.0f);
    EXPECT_FLOAT_EQ(browserPanelHeight(168.0f), 168.0f);

    // Rows: Init header 44..60, Init 60..80, Flock header 80..96, Subtle 96..116, Wild 116..136, ...,
    // Spatial Only 188..208; the panel ends at 210.
    struct Hit {
        float py;
        int item;
    };
    const Hit hits[] = {{50, -1}, {60, 1},  {70, 1},  {80, 1},   {81, -1}, {96, 3},
                        {116, 3}, {117, 4}, {208, 8}, {209, -1}, {30, -1}};
    for (const Hit& h : hits)
        EXPECT_EQ(browserPresetRowAt(items, 0.0f, h.py), h.item) << "py " << h.py;

    // The wheel cannot scroll a list that fits, in either direction.
    openPresetBrowser(ui);
    events.wheel(-3.0f);
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 0.0f);
    events.wheel(2.0f);
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 0.0f);

    // Thirty user presets: 168 + 16 + 600 = 784 units, so the list scrolls up to 364.
    for (int i = 0; i < 30; ++i)
        addUserPreset(presets(), "User " + std::to_string(i));
    buildBrowserItems(presets(), items);
    EXPECT_FLOAT_EQ(browserContentHeight(items), 784.0f);
    EXPECT_FLOAT_EQ(browserPanelHeight(784.0f), 420.0f);
    events.wheel(-1.0f); // one notch towards the user: 20 units down the list
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 20.0f);
    EXPECT_EQ(browserPresetRowAt(items, 20.0f, 60.0f), 1) << "Init now spans 40..60";
    EXPECT_EQ(browserPresetRowAt(items, 20.0f, 61.0f), -1) << "the Flock header";
    events.wheel(-100.0f);
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 364.0f);
    events.wheel(1.0f, 900.0f, 590.0f); // wherever the pointer is
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 344.0f);
    events.wheel(100.0f);
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 0.0f);

    // The panel is 420 high: a press on its bottom edge picks the row there (User 11, 444..464); a
    // press just below closes the browser and picks nothing.
    events.press(400.0f, 462.0f);
    EXPECT_FALSE(ui.dialogs.browserOpen);
    EXPECT_EQ(presets().current, 16);
    openPresetBrowser(ui);
    presets().current = 0;
    events.press(400.0f, 463.0f);
    EXPECT_FALSE(ui.dialogs.browserOpen);
    EXPECT_EQ(presets().current, 0);
}

TEST_F(DialogsTest, AnEmptyBrowserIsFourUnitsHighAndTakesNothing) {
    presets().presets.clear();
    presets().factoryCount = 0;
    openPresetBrowser(ui);
    std::vector<BrowserItem> items;
    buildBrowserItems(presets(), items);
    EXPECT_TRUE(items.empty());
    EXPECT_FLOAT_EQ(browserPanelHeight(browserContentHeight(items)), 4.0f);
    events.press(400.0f, 44.0f);
    EXPECT_TRUE(ui.dialogs.browserOpen);
    events.wheel(-5.0f);
    EXPECT_FLOAT_EQ(ui.dialogs.browserScroll, 0.0f);
    EXPECT_EQ(plugin.sendCount, 0);
}

TEST_F(DialogsTest, BrowserPicksAPresetOffersAUserPresetForDeletionAndCloses) {
    addUserPreset(presets(), "Warm Bus", 180.0);
    const float wildMiddle = rowTop(4) + 10.0f;
    const float userMiddle = rowTop(10) + 10.0f; // after the User header (item 9)

    // Hover: a preset row, a header, and outside the panel (hover kept, the event goes on).
    openPresetBrowser(ui);
    events.move(450.0f, wildMiddle);
    EXPECT_EQ(ui.dialogs.browserHover, 4);
    events.move(450.0f, rowTop(2) + 8.0f);
    EXPECT_EQ(ui.dialogs.browserHover, -1);
    events.move(450.0f, wildMiddle);
    events.move(700.0f, 300.0f);
    EXPECT_EQ(ui.dialogs.browserHover, 4);

    // The "x" column of a factory row and a header do nothing; the browser stays open.
    events.press(580.0f, wildMiddle);
    events.press(450.0f, rowTop(2) + 8.0f);
    EXPECT_TRUE(ui.dialogs.browserOpen);
    EXPECT_FALSE(ui.dialogs.deleteConfirmOpen);

    // A pick applies the preset, makes it current with the mark cleared, and closes the browser.
    presets().modified = true;
    events.press(450.0f, wildMiddle);
    EXPECT_FALSE(ui.dialogs.browserOpen);
    EXPECT_EQ(presets().current, 2);
    EXPECT_FALSE(presets().modified.load());
    EXPECT_DOUBLE_EQ(plugin.GetParamValue(kIntensity), 220.0);

    // Picking the current preset again applies it again and clears the mark.
    plugin.set(kIntensity, 10.0);
    presets().modified = true;
    openPresetBrowser(ui);
    events.press(574.0f - 0.5f, wildMiddle);
    EXPECT_DOUBLE_EQ(plugin.GetParamValue(kIntensity), 220.0);
    EXPECT_FALSE(presets().modified.load());

    // The "x" of a user preset (from x 574 on) offers it for deletion in place of the browser.
    openPresetBrowser(ui);
    events.press(574.0f, userMiddle);
    EXPECT_FALSE(ui.dialogs.browserOpen);
    EXPECT_TRUE(ui.dialogs.deleteConfirmOpen);
    EXPECT_EQ(ui.dialogs.deleteIndex, 5);
    EXPECT_EQ(ui.dialogs.deleteName, "Warm Bus");
    DialogsView view;
    buildDialogsView(ui, &plugin, 0.0, view);
    EXPECT_STREQ(view.deleteConfirm.message, "Delete \"Warm Bus\" ?");
    events.key(PUGL_KEY_ESCAPE);
    EXPECT_FALSE(ui.dialogs.deleteConfirmOpen);
    EXPECT_EQ(presets().presets.size(), 6u);

    // A press outside closes the browser without applying anything.
    const int sends = plugin.sendCount;
    openPresetBrowser(ui);
    events.press(300.0f, 100.0f);
    EXPECT_FALSE(ui.dialogs.browserOpen);
    EXPECT_EQ(plugin.sendCount, sends);
    EXPECT_EQ(presets().current, 2);
}

TEST_F(DialogsTest, LinkSlotMenuBandsAtTheirEdges) {
    struct Case {
        float x, py;
        int row; // -1: nothing sent
        bool staysOpen;
    };
    const Case cases[] = {
        {150, 487, -1, true},    {150, 488, 0, false},  {150, 498, 0, false},  {150, 510, 0, false},
        {150, 510.5f, 1, false}, {150, 532, 1, false},  {150, 533, 2, false},  {150, 576, 3, false},
        {150, 587, 4, false},    {150, 598, 4, false},  {150, 599, -1, true},  {150, 486, -1, true},
        {114, 498, 0, false},    {214, 598, 4, false},  {113, 498, -1, false}, {215, 498, -1, false},
        {150, 485, -1, false},   {150, 600, -1, false},
    };
    for (const Case& c : cases) {
        plugin.clearRecord();
        ui.dialogs.slotMenuOpen = false;
        toggleSlotMenu(ui);
        events.press(c.x, c.py);
        EXPECT_EQ(ui.dialogs.slotMenuOpen, c.staysOpen) << c.x << ", " << c.py;
        if (c.row < 0) {
            EXPECT_EQ(plugin.sendCount, 0) << c.x << ", " << c.py;
        } else {
            ASSERT_EQ(plugin.sendCount, 1) << c.x << ", " << c.py;
            EXPECT_EQ(plugin.sends[0].index, kLinkSlot);
            EXPECT_DOUBLE_EQ(plugin.sends[0].normalized, 0.25 * c.row) << c.py;
            EXPECT_DOUBLE_EQ(plugin.GetParamValue(kLinkSlot), c.row);
        }
    }

    // Hover follows the same bands inside the panel and stays when the pointer leaves it.
    toggleSlotMenu(ui);
    EXPECT_EQ(ui.dialogs.slotMenuHover, -1);
    const Case hovers[] = {
        {150, 488, 0, true}, {150, 511, 1, true}, {150, 598, 4, true}, {150, 599, -1, true}};
    for (const Case& c : hovers) {
        events.move(c.x, c.py);
        EXPECT_EQ(ui.dialogs.slotMenuHover, c.row) << c.py;
    }
    events.move(150, 550);
    events.move(300, 550);
    EXPECT_EQ(ui.dialogs.slotMenuHover, 2);
    toggleSlotMenu(ui);
    EXPECT_FALSE(ui.dialogs.slotMenuOpen);
}

TEST_F(DialogsTest, TextDialogsCloseOnEscapeAndOutsideAndDoNothingWithAnEmptyName) {
    // Opening on the factory preset "Init": the field holds "Init (Copy)" with the caret at its end.
    events.press(529.0f, 26.0f); // the save button
    ASSERT_TRUE(ui.dialogs.saveDialogOpen);
    EXPECT_EQ(ui.dialogs.saveName, "Init (Copy)");
    EXPECT_EQ(ui.dialogs.saveCursor, 11);
    EXPECT_TRUE(textDialogOpen(ui.dialogs));

    struct Close {
        const char* what;
        bool byKey;
        float x, y;
    };
    const Close closes[] = {
        {"Escape", true, 0, 0}, {"a press outside", false, 10.0f, 10.0f}, {"Cancel", false, 520.0f, 330.0f}};
    char nameBefore[kInstanceNameSize];
    plugin.GetInstanceName(nameBefore);
    for (const Close& c : closes) {
        openSaveDialog(ui, plugin);
        events.type("x");
        c.byKey ? events.key(PUGL_KEY_ESCAPE) : events.press(c.x, c.y);
        EXPECT_FALSE(ui.dialogs.saveDialogOpen) << c.what;

        openRenameDialog(ui, plugin);
        EXPECT_EQ(ui.dialogs.renameText, "Fake");
        EXPECT_EQ(ui.dialogs.renameCursor, 4);
        events.type("y");
        c.byKey ? events.key(PUGL_KEY_ESCAPE) : events.press(c.x, c.y);
        EXPECT_FALSE(ui.dialogs.renameOpen) << c.what;
    }
    EXPECT_EQ(presets().presets.size(), 5u);
    EXPECT_TRUE(dataHome.fileNames().empty());
    EXPECT_STREQ(plugin.name, nameBefore);

    // A press inside the panel but on no button keeps the dialog open.
    openSaveDialog(ui, plugin);
    events.press(360.0f, 260.0f);
    EXPECT_TRUE(ui.dialogs.saveDialogOpen);
    // Ctrl+Z is a plain key of the field: nothing typed, nothing undone, still open.
    events.key('z', PUGL_MOD_CTRL);
    EXPECT_EQ(ui.dialogs.saveName, "Init (Copy)");
    EXPECT_TRUE(ui.dialogs.saveDialogOpen);

    // An empty name: Enter and OK close the dialog without saving or renaming.
    for (int i = 0; i < 20; ++i)
        events.key(PUGL_KEY_BACKSPACE);
    EXPECT_TRUE(ui.dialogs.saveName.empty());
    events.key(PUGL_KEY_ENTER);
    EXPECT_FALSE(ui.dialogs.saveDialogOpen);
    openRenameDialog(ui, plugin);
    for (int i = 0; i < 4; ++i)
        events.key(PUGL_KEY_BACKSPACE);
    events.press(439.0f, 329.0f); // OK
    EXPECT_FALSE(ui.dialogs.renameOpen);
    EXPECT_EQ(presets().presets.size(), 5u);
    EXPECT_TRUE(dataHome.fileNames().empty());
    EXPECT_STREQ(plugin.name, nameBefore);

    // Without a plug-in the dialogs still close; the delete confirmation ignores Enter.
    ui.plugin = nullptr;
    ui.dialogs.deleteConfirmOpen = true;
    ui.dialogs.deleteIndex = 0;
    events.key(PUGL_KEY_ENTER);
    EXPECT_TRUE(ui.dialogs.deleteConfirmOpen);
    events.press(434.0f, 324.0f); // Delete
    EXPECT_FALSE(ui.dialogs.deleteConfirmOpen);
    EXPECT_EQ(presets().presets.size(), 5u);
}

TEST_F(DialogsTest, MalformedNamesOpenAsReplacementCharacters) {
    addUserPreset(presets(), "Bad\xFF"
                             "Name\xC3");
    presets().current = 5;
    openSaveDialog(ui, plugin);
    EXPECT_EQ(ui.dialogs.saveName, "Bad\xEF\xBF\xBDName\xEF\xBF\xBD") << "a user preset keeps its name";
    EXPECT_EQ(ui.dialogs.saveCursor, 13);
    events.key(PUGL_KEY_BACKSPACE);
    EXPECT_EQ(ui.dialogs.saveName, "Bad\xEF\xBF\xBDName");
    events.key(PUGL_KEY_ESCAPE);

    std::memcpy(plugin.name, "N\xE2\x82", 4);
    openRenameDialog(ui, plugin);
    EXPECT_EQ(ui.dialogs.renameText, "N\xEF\xBF\xBD");
    events.key(PUGL_KEY_LEFT);
    EXPECT_EQ(ui.dialogs.renameCursor, 1);
}

TEST_F(DialogsTest, SaveThenConfirmedDeleteRoundTrip) {
    // Save the current values under "Init" + U+00E9, typed after taking " (Copy)" off.
    plugin.set(kIntensity, 175.0);
    events.press(529.0f, 26.0f);
    for (int i = 0; i < 7; ++i)
        events.key(PUGL_KEY_BACKSPACE);
    events.type("\xC3\xA9");
    events.key(PUGL_KEY_ENTER);
    EXPECT_FALSE(ui.dialogs.saveDialogOpen);
    const std::string name = "Init\xC3\xA9";
    const std::string file = name + ".txpreset";
    ASSERT_TRUE(dataHome.exists(file));
    const std::string text = dataHome.readFile(file);
    EXPECT_NE(text.find("name=" + name + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Intensity=175\r\n"), std::string::npos) << text;
    ASSERT_EQ(presets().presets.size(), 6u);
    EXPECT_EQ(presets().current, 5);
    EXPECT_EQ(presets().presets[5].name, name);
    EXPECT_FALSE(presets().modified.load());

    // Its "x" in the browser, then Delete: the file goes, and as it was the current preset the
    // parameters keep its sound under another preset's name, so the preset reads as modified.
    openPresetBrowser(ui);
    events.press(580.0f, rowTop(10) + 10.0f);
    ASSERT_TRUE(ui.dialogs.deleteConfirmOpen);
    EXPECT_EQ(ui.dialogs.deleteName, name);
    events.press(434.0f, 324.0f);
    EXPECT_FALSE(ui.dialogs.deleteConfirmOpen);
    EXPECT_FALSE(dataHome.exists(file));
    EXPECT_EQ(presets().presets.size(), 5u);
    EXPECT_EQ(presets().current, 0);
    EXPECT_TRUE(presets().modified.load());
    EXPECT_DOUBLE_EQ(plugin.GetParamValue(kIntensity), 175.0) << "nothing is applied";
}

TEST_F(DialogsTest, ASaveThatFailsLeavesTheDialogOpen) {
    // A file where the preset folder should be: nothing can be saved.
    std::filesystem::create_directories(dataHome.root() + "/VornAudio/Tavix");
    { std::ofstream blocker(dataHome.presetFolder()); }
    events.press(529.0f, 26.0f); // the save button
    ASSERT_TRUE(ui.dialogs.saveDialogOpen);
    events.key(PUGL_KEY_ENTER);
    EXPECT_TRUE(ui.dialogs.saveDialogOpen) << "nothing was saved";
    EXPECT_EQ(ui.dialogs.saveName, "Init (Copy)");
    EXPECT_EQ(presets().presets.size(), 5u);
    events.press(439.0f, 329.0f); // OK
    EXPECT_TRUE(ui.dialogs.saveDialogOpen);

    // With the folder back, the same OK saves and closes.
    std::filesystem::remove(dataHome.presetFolder());
    events.press(439.0f, 329.0f);
    EXPECT_FALSE(ui.dialogs.saveDialogOpen);
    EXPECT_TRUE(dataHome.exists("Init (Copy).txpreset"));
    EXPECT_EQ(presets().presets.size(), 6u);
}

TEST_F(DialogsTest, DeletingAnUnrelatedPresetKeepsTheModifiedMark) {
    struct Case {
        const char* what;
        bool deleteCurrent;
        bool modifiedBefore;
        bool fileGoneAlready; // the delete fails
        bool modifiedAfter;
    };
    const Case cases[] = {
        {"unrelated, not modified", false, false, false, false},
        {"unrelated, modified", false, true, false, true},
        {"current, not modified", true, false, false, true},
        {"current, modified", true, true, false, true},
        {"failing, current, not modified", true, false, true, false},
        {"failing, unrelated, modified", false, true, true, true},
    };
    const double values[tx::kTxParamCount] = {100, 100, 20, 50, 30, 50, 0, 0};
    for (const Case& c : cases) {
        presets().SaveUserPreset("Alpha", values, tx::kTxParamCount, tx::kTxParamNames);
        presets().SaveUserPreset("Beta", values, tx::kTxParamCount, tx::kTxParamNames);
        ASSERT_EQ(presets().presets.size(), 7u) << c.what;
        // Beta is current after its save; the delete takes Beta or Alpha.
        const int beta = presets().current;
        const int target = c.deleteCurrent ? beta : (beta == 5 ? 6 : 5);
        presets().modified = c.modifiedBefore;
        if (c.fileGoneAlready)
            std::filesystem::remove(presets().presets[static_cast<std::size_t>(target)].filePath);

        ui.dialogs.deleteConfirmOpen = true;
        ui.dialogs.deleteIndex = target;
        events.key(PUGL_KEY_ENTER);
        EXPECT_FALSE(ui.dialogs.deleteConfirmOpen) << c.what;
        EXPECT_EQ(presets().presets.size(), c.fileGoneAlready ? 7u : 6u) << c.what;
        EXPECT_EQ(presets().modified.load(), c.modifiedAfter) << c.what;

        // Back to the factory presets for the next case.
        std::filesystem::remove_all(dataHome.presetFolder());
        presets().current = 0;
        presets().ScanUserPresets(nullptr);
    }
}

using RenameToRegistry = tavix::test::PluginTest;

TEST_F(RenameToRegistry, ARenameReachesTheRegistrySlot) {
    auto plug = makePlug();
    tavix::TavixSHM& shm = plug->GetRegistry();
    ASSERT_TRUE(shm.isOpen());
    ASSERT_GE(shm.slot(), 0);
    TavixUI ui;
    ui.plugin = plug.get();
    EditorEvents events{ui};

    openRenameDialog(ui, *plug);
    ASSERT_TRUE(ui.dialogs.renameOpen);
    for (int i = 0; i < 64; ++i)
        events.key(PUGL_KEY_BACKSPACE);
    // 38 letters and a two-byte character: 40 bytes, one more than the slot keeps.
    for (int i = 0; i < 38; ++i)
        events.type("r");
    events.type("\xC3\xA9");
    events.type("z"); // the field is full
    const std::string typed = std::string(38, 'r') + "\xC3\xA9";
    EXPECT_EQ(ui.dialogs.renameText, typed);
    events.press(439.0f, 329.0f); // OK
    EXPECT_FALSE(ui.dialogs.renameOpen);

    char name[kInstanceNameSize];
    plug->GetInstanceName(name);
    EXPECT_EQ(std::string(name), typed);
    const tavix::PeerSlot& slot = shm.registry()->slots[shm.slot()];
    EXPECT_EQ(std::string(slot.name, strnlen(slot.name, sizeof slot.name)), std::string(38, 'r'))
        << "the slot keeps whole characters only";
}

} // namespace
