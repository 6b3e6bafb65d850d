// The preset browser: a scrolling list of the presets by category, from which a preset is applied or
// a user preset is offered for deletion. Opened by a press on the preset name; drawn and asked only
// with a plug-in.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;
class Overlay;

inline constexpr int kBrowserRowTextSize = 64;
// Rows that can show at once in the panel (at most 420 units high; header rows 16, preset rows 20).
inline constexpr int kMaxBrowserRows = 32;

// One row of the list that shows in the panel.
struct BrowserRowView {
    char text[kBrowserRowTextSize] = {}; // category name or preset name (cut to the buffer)
    float y = 0.0f;                      // top edge in canvas units, scrolled
    bool isHeader = false;
    bool isFactory = false; // a factory preset: no delete mark
    bool isCurrent = false; // the current preset
    bool hovered = false;   // the row is browserHover
};

struct PresetBrowserView {
    bool open = false; // open and with a plug-in
    float panelHeight = 0.0f;
    int rowCount = 0;
    BrowserRowView rows[kMaxBrowserRows];
};

void buildPresetBrowserView(const TavixUI& ui, EditorPlugin* plugin, PresetBrowserView& view);
void drawPresetBrowser(NVGcontext* vg, int font, const PresetBrowserView& view, CanvasRect canvas);

const Overlay& presetBrowserOverlay();

// Opens the browser scrolled to the top; the row last hovered stays marked.
void openPresetBrowser(TavixUI& ui);
