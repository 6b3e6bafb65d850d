// The preset browser: a scrolling list of the presets by category, from which a preset is applied or
// a user preset is offered for deletion. Opened by a press on the preset name; drawn and asked only
// with a plug-in.
//
// Its rows are not stored: whenever it is drawn or takes an event, the row list is built afresh from
// the preset library (one header row per category, then a row per preset of the category).
#pragma once

#include <string>
#include <vector>

#include "editor/dialog_parts.h"

class TavixUI;
class EditorPlugin;
class Overlay;
namespace tx {
class PresetManager;
}

// One row of the list.
struct BrowserItem {
    std::string text;     // the category (header row) or the preset's name
    int presetIndex = -1; // the preset's index in the preset list; -1 for a header row
    bool isHeader = false;
    bool isFactory = false; // a factory preset: no delete mark
};

// The row list: the categories in the order of their first preset, each followed by its presets. A
// preset's name and factory flag are copied under the library's lock, one row at a time; an index
// outside the list gives an empty name and no factory flag. `items` is refilled (its storage reused).
void buildBrowserItems(const tx::PresetManager& presets, std::vector<BrowserItem>& items);

// Geometry: the panel hangs below the preset name, 240 wide; its height follows the content up to 420.
inline constexpr float kBrowserLeft = 362.0f;
inline constexpr float kBrowserTop = 42.0f;
inline constexpr float kBrowserWidth = 240.0f;
inline constexpr float kBrowserMaxHeight = 420.0f;
inline constexpr float kBrowserContentInset = 4.0f; // 2 above the first row and 2 below the last
inline constexpr float kBrowserHeaderHeight = 16.0f;
inline constexpr float kBrowserRowHeight = 20.0f;
inline constexpr float kBrowserDeleteColumn = 574.0f; // a press at or right of this is on the "×"
inline constexpr float kBrowserScrollStep = 20.0f;    // per wheel notch

// 4 + 16 per header row + 20 per preset row.
float browserContentHeight(const std::vector<BrowserItem>& items);
// The panel's height: the content height, at most 420.
float browserPanelHeight(float contentHeight);
CanvasRect browserPanel(float panelHeight);
// The top edge of the first row for a scroll offset.
constexpr float browserFirstRowTop(float scroll) {
    return kBrowserTop + kBrowserContentInset / 2.0f - scroll;
}
// The scroll offset after a wheel step of dy notches, held to 0..max(0, content - 420).
float scrolledBrowser(float scroll, float dy, float contentHeight);
// The item index of the first preset row whose span y..y + 20 holds py, or -1 (headers are never hit).
int browserPresetRowAt(const std::vector<BrowserItem>& items, float scroll, float py);

// Rows that can show at once: every row that reaches into the panel at its greatest height.
inline constexpr int kMaxBrowserRows =
    static_cast<int>((kBrowserMaxHeight + kBrowserRowHeight) / kBrowserHeaderHeight) + 2;
inline constexpr int kBrowserRowTextSize = 64;

// One row of the list that shows in the panel.
struct BrowserRowView {
    char text[kBrowserRowTextSize] = {}; // category or preset name (U+FFFD for malformed bytes, cut)
    float y = 0.0f;                      // top edge in canvas units, scrolled
    bool isHeader = false;
    bool isFactory = false; // a factory preset: no delete mark
    bool isCurrent = false; // the current preset
    bool hovered = false;   // the row is browserHover

    bool operator==(const BrowserRowView&) const = default;
};

struct PresetBrowserView {
    bool open = false; // open and with a plug-in
    float panelHeight = 0.0f;
    int rowCount = 0;
    BrowserRowView rows[kMaxBrowserRows];

    bool operator==(const PresetBrowserView&) const = default;
};

void buildPresetBrowserView(const TavixUI& ui, EditorPlugin* plugin, PresetBrowserView& view);
void drawPresetBrowser(NVGcontext* vg, int font, const PresetBrowserView& view, CanvasRect canvas);

// Opens the browser at the top of its list (a press on the preset name). The hovered row stays.
void openPresetBrowser(TavixUI& ui);

const Overlay& presetBrowserOverlay();
