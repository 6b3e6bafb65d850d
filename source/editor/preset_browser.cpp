/*
 * Turns the preset library into a row list, measures it, and routes the browser's presses, pointer
 * motion and wheel through that list, while the drawing side copies the rows that reach into the
 * panel into a fixed-size view that drawPresetBrowser paints without touching the library. Each
 * overlay handler rebuilds the list, so a row index from browserPresetRowAt is only meaningful
 * against the list built in the same call. Scroll and hover live in ui.dialogs: onWheel clamps
 * browserScroll, onMotion sets browserHover, and buildPresetBrowserView reads both to place and
 * mark rows.
 */
#include "editor/preset_browser.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "editor/text_field.h"
#include "presets/preset_manager.h"

namespace {

constexpr float kHeaderTextSize = 13.0f;
constexpr float kRowTextSize = 14.0f;
constexpr float kDeleteMarkTextSize = 13.0f;
constexpr float kTextLeft = 368.0f;                              // header text and rule
constexpr float kRuleRight = 596.0f;                             // end of a header's rule
constexpr float kRuleWidth = 0.5f;                               // a header's rule
constexpr std::uint8_t kRuleAlpha = 32;                          // a header's rule
constexpr float kNameLeft = 378.0f;                              // a preset's name
constexpr float kDeleteMarkX = 580.0f;                           // the centre of the "×"
constexpr float kUserNameRight = kBrowserDeleteColumn - 4.0f;    // a user preset's name ends here
// Within a 20-high row the highlight starts 1 below its top and ends 1 above its bottom (1 + 18 =
// 19).
constexpr CanvasRect kRowHighlight{365.0f, 1.0f, 234.0f, 18.0f}; // y relative to the row's top
constexpr PaletteColor kColorDeleteMarkHover{255, 64, 64};
constexpr PaletteColor kColorDeleteMarkIdle{128, 128, 128};
constexpr std::uint8_t kDeleteMarkIdleAlpha = 128;
constexpr const char* kDeleteMark = "\xC3\x97"; // U+00D7

// A row's height in the list.
float rowHeight(const BrowserItem& item) {
    return item.isHeader ? kBrowserHeaderHeight : kBrowserRowHeight;
}

// Whether a row whose top is at y reaches into a panel of height h.
bool rowShows(float y, float height, float panelHeight) {
    // Edges count: with the panel at 42 and height 420, a 20-high row at y = 30 reaches 50 and
    // shows, and so does a row starting exactly at 462.
    return y + height >= kBrowserTop && y <= kBrowserTop + panelHeight;
}

// The row list of the plug-in's library, and the panel's height for it.
struct BrowserList {
    std::vector<BrowserItem> items;
    float contentHeight = 0.0f;
    float panelHeight = 0.0f;
};

// A new vector every call, so nothing here holds rows between events.
BrowserList listOf(EditorPlugin& plugin) {
    BrowserList list;
    buildBrowserItems(plugin.GetPresetManager(), list.items);
    list.contentHeight = browserContentHeight(list.items);
    list.panelHeight = browserPanelHeight(list.contentHeight);
    return list;
}

// A NaN or infinite scroll reads as the top of the list.
float validScroll(float scroll) {
    return std::isfinite(scroll) ? scroll : 0.0f;
}

// The delete confirmation replaces the browser for a user preset.
void offerForDeletion(TavixUI& ui, int presetIndex, const std::string& name) {
    DialogState& d = ui.dialogs;
    d.deleteConfirmOpen = true;
    d.deleteIndex = presetIndex;
    d.deleteName = name;
    // The browser closes as the confirmation opens, so the two are not open together.
    d.browserOpen = false;
}

class PresetBrowserOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.browserOpen; }
    bool needsPlugin() const override { return true; }

    // Every branch answers true, so each press on or off the panel is consumed; one outside it
    // only closes the browser.
    bool onPress(TavixUI& ui, const PointerInput& in) const override {
        DialogState& d = ui.dialogs;
        const BrowserList list = listOf(*ui.plugin);
        if (!containsInclusive(browserPanel(list.panelHeight), in.p)) {
            d.browserOpen = false;
            return true;
        }
        const int row = browserPresetRowAt(list.items, validScroll(d.browserScroll), in.p.y);
        if (row < 0) return true; // a header, or below the last row
        tx::PresetManager& presets = ui.plugin->GetPresetManager();
        const int index = list.items[static_cast<std::size_t>(row)].presetIndex;
        // The delete column is tested only after a preset row was hit, so a press there on a
        // header does nothing.
        if (in.p.x >= kBrowserDeleteColumn) {
            const tx::Preset preset = presets.GetPreset(index);
            // An empty preset (the list changed meanwhile) is nothing to delete.
            if (!preset.isFactory && !preset.name.empty()) offerForDeletion(ui, index, preset.name);
            return true;
        }
        // The current index is set before applying, and applyPreset records whether the preset
        // still has to be published to the link group.
        presets.SetCurrentIndex(index);
        ui.applyPreset(presets.GetPreset(index));
        d.browserOpen = false;
        return true;
    }

    bool onMotion(TavixUI& ui, const PointerInput& in) const override {
        const BrowserList list = listOf(*ui.plugin);
        // Outside the panel browserHover keeps its last value; on a header or past the last row it
        // becomes -1.
        if (!containsInclusive(browserPanel(list.panelHeight), in.p)) return false;
        ui.dialogs.browserHover =
            browserPresetRowAt(list.items, validScroll(ui.dialogs.browserScroll), in.p.y);
        return true;
    }

    // The wheel is taken wherever the pointer is while the browser is open.
    bool onWheel(TavixUI& ui, const PointerInput&, float dy) const override {
        const BrowserList list = listOf(*ui.plugin);
        ui.dialogs.browserScroll =
            scrolledBrowser(validScroll(ui.dialogs.browserScroll), dy, list.contentHeight);
        return true;
    }
};

} // namespace

// Rows are written through `count`, reusing existing elements, and the final resize drops any left
// over from a longer earlier list. The lock is taken per preset row, so the library can change
// between rows; the bounds check covers an index that no longer exists.
void buildBrowserItems(const tx::PresetManager& presets, std::vector<BrowserItem>& items) {
    const std::vector<tx::PresetManager::CategoryInfo> categories = presets.BuildCategoryList();
    std::size_t count = 0;
    // The next row, reusing the storage of an earlier list.
    auto next = [&]() -> BrowserItem& {
        if (count == items.size()) items.emplace_back();
        return items[count++];
    };
    for (const tx::PresetManager::CategoryInfo& category : categories) {
        BrowserItem& header = next();
        header.text = category.name;
        header.presetIndex = -1;
        header.isHeader = true;
        header.isFactory = false;
        for (const int index : category.presetIndices) {
            BrowserItem& row = next();
            row.presetIndex = index;
            row.isHeader = false;
            std::lock_guard<std::recursive_mutex> lock(presets.mutex);
            if (index >= 0 && static_cast<std::size_t>(index) < presets.presets.size()) {
                const tx::Preset& preset = presets.presets[static_cast<std::size_t>(index)];
                row.text = preset.name;
                row.isFactory = preset.isFactory;
            } else {
                row.text.clear();
                row.isFactory = false;
            }
        }
    }
    items.resize(count);
}

// Two categories with five presets in all: 4 + 2 × 16 + 5 × 20 = 136.
float browserContentHeight(const std::vector<BrowserItem>& items) {
    float height = kBrowserContentInset;
    for (const BrowserItem& item : items)
        height += rowHeight(item);
    return height;
}

// Content of 600 gives a 420 panel, and the other 180 is reached by scrolling.
float browserPanelHeight(float contentHeight) {
    return std::min(contentHeight, kBrowserMaxHeight);
}

CanvasRect browserPanel(float panelHeight) {
    return {kBrowserLeft, kBrowserTop, kBrowserWidth, panelHeight};
}

// With content 600 the limit is 180; from scroll 0, dy = -1 gives 20, while dy = 1 gives -20 and
// is clamped to 0. A non-finite dy leaves the scroll as it was; a non-finite result becomes 0.
float scrolledBrowser(float scroll, float dy, float contentHeight) {
    const float limit = std::max(0.0f, contentHeight - kBrowserMaxHeight);
    const float next = std::isfinite(dy) ? scroll - kBrowserScrollStep * dy : scroll;
    return std::clamp(std::isfinite(next) ? next : 0.0f, 0.0f, limit);
}

// Walks the same heights as browserContentHeight from the same first top, so hits line up with the
// drawn rows. With scroll 0 and a header first, the first preset spans 60..80 and py = 70 gives 1;
// at a shared edge the earlier row wins.
int browserPresetRowAt(const std::vector<BrowserItem>& items, float scroll, float py) {
    float y = browserFirstRowTop(scroll);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].isHeader && py >= y && py <= y + kBrowserRowHeight) return static_cast<int>(i);
        y += rowHeight(items[i]);
    }
    return -1;
}

void buildPresetBrowserView(const TavixUI& ui, EditorPlugin* plugin, PresetBrowserView& view) {
    // Without a plug-in the view is closed and empty even when browserOpen is set.
    view.open = ui.dialogs.browserOpen && plugin != nullptr;
    view.panelHeight = 0.0f;
    view.rowCount = 0;
    if (!view.open) return;

    const BrowserList list = listOf(*plugin);
    view.panelHeight = list.panelHeight;
    // Read once under the library's lock and then compared with each row.
    int current;
    {
        const tx::PresetManager& presets = plugin->GetPresetManager();
        std::lock_guard<std::recursive_mutex> lock(presets.mutex);
        current = presets.current;
    }
    float y = browserFirstRowTop(validScroll(ui.dialogs.browserScroll));
    // Rows past kMaxBrowserRows are not copied, even if they would show.
    for (std::size_t i = 0; i < list.items.size() && view.rowCount < kMaxBrowserRows; ++i) {
        const BrowserItem& item = list.items[i];
        const float height = rowHeight(item);
        if (rowShows(y, height, view.panelHeight)) {
            BrowserRowView& row = view.rows[view.rowCount++];
            copyDisplayText(row.text, item.text);
            row.y = y;
            row.isHeader = item.isHeader;
            row.isFactory = item.isFactory;
            row.isCurrent = !item.isHeader && item.presetIndex == current;
            // browserHover holds an item index from onMotion's list, so it is compared with the
            // item index, not the row count.
            row.hovered = !item.isHeader && static_cast<int>(i) == ui.dialogs.browserHover;
        }
        y += height;
    }
}

void drawPresetBrowser(NVGcontext* vg, int font, const PresetBrowserView& view, CanvasRect canvas) {
    if (!view.open) return;
    drawDimming(vg, canvas, kMenuDimAlpha);
    const CanvasRect panel = browserPanel(view.panelHeight);
    drawPanel(vg, panel, kMenuCornerRadius, paletteColor(kColorMenuFill, kMenuFillAlpha),
              paletteColor(kColorAccent, kMenuStrokeAlpha));
    // Rows scrolled partly out of the panel are clipped to it.
    nvgScissor(vg, panel.x, panel.y, panel.w, panel.h);
    for (int i = 0; i < view.rowCount && i < kMaxBrowserRows; ++i) {
        const BrowserRowView& row = view.rows[i];
        if (row.isHeader) {
            drawLabel(vg, font, row.text, kTextLeft, row.y + kBrowserHeaderHeight / 2.0f, kHeaderTextSize,
                      NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, paletteColor(kColorAccent));
            // The rule runs one unit above the header row's bottom edge.
            const float ruleY = row.y + kBrowserHeaderHeight - 1.0f;
            nvgBeginPath(vg);
            nvgMoveTo(vg, kTextLeft, ruleY);
            nvgLineTo(vg, kRuleRight, ruleY);
            nvgStrokeColor(vg, paletteColor(kColorAccent, kRuleAlpha));
            nvgStrokeWidth(vg, kRuleWidth);
            nvgStroke(vg);
            continue;
        }
        const CanvasRect highlight{kRowHighlight.x, row.y + kRowHighlight.y, kRowHighlight.w,
                                   kRowHighlight.h};
        // The current preset's highlight takes precedence over the hover one.
        if (row.isCurrent)
            fillRoundedRect(vg, highlight, kRowCornerRadius, paletteColor(kColorAccent, kSelectedRowAlpha));
        else if (row.hovered)
            fillRoundedRect(vg, highlight, kRowCornerRadius, paletteColor(kColorWhite, kHoverRowAlpha));
        const float middle = row.y + kBrowserRowHeight / 2.0f;
        // A user preset's name is cut before its delete mark, which stays readable.
        nvgSave(vg);
        // Save and restore undo the narrower scissor, so the delete mark below is clipped only by
        // the panel.
        if (!row.isFactory) nvgIntersectScissor(vg, panel.x, panel.y, kUserNameRight - panel.x, panel.h);
        drawLabel(vg, font, row.text, kNameLeft, middle, kRowTextSize, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE,
                  paletteColor(row.isCurrent ? kColorAccent : kColorText));
        nvgRestore(vg);
        if (!row.isFactory) {
            // The mark turns red while its row is hovered, whether or not the pointer is on the
            // mark itself.
            drawLabel(vg, font, kDeleteMark, kDeleteMarkX, middle, kDeleteMarkTextSize,
                      NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE,
                      row.hovered ? paletteColor(kColorDeleteMarkHover)
                                  : paletteColor(kColorDeleteMarkIdle, kDeleteMarkIdleAlpha));
        }
    }
    // Later drawing is not clipped to the panel.
    nvgResetScissor(vg);
}

void openPresetBrowser(TavixUI& ui) {
    ui.dialogs.browserOpen = true;
    // The scroll is reset; browserHover is left as it was.
    ui.dialogs.browserScroll = 0.0f;
}

// One instance, built on first use, is shared by every caller.
const Overlay& presetBrowserOverlay() {
    static const PresetBrowserOverlay overlay;
    return overlay;
}
