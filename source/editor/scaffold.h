// The first layer of every frame: the background, the header band with the logo tile, the title, the
// subtitle and the instance name, the top bar of buttons (preset stepping and browsing, save, the A/B
// snapshots and their copy, undo, redo, BYPASS) and the row of six view tabs. It only draws: hover,
// clicks and the hit rectangles are the input's (hit_regions.h); the rectangles drawn here are the same.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"
#include "editor/editor_types.h"

struct NVGcontext;
class TavixUI;

inline constexpr int kPresetLabelSize = 160;

inline constexpr const char* kProductTitle = "Tavix";
inline constexpr const char* kMakerSubtitle = "Vorn Audio";
inline constexpr const char* kProductSubtitle = "Boids Mix Self-Regulation";

struct HeaderView {
    bool hasPlugin = false; // without one only the background, header band, logo and title are drawn
    int logoImage = -1;
    bool showMakerSubtitle = false;
    ControlId hoverId = kControlNone;
    std::int32_t abCurrent = 0; // 0: snapshot A active, 1: B
    std::int32_t viewMode = kViewBoids;
    char instanceName[kInstanceNameSize] = {};
    bool bypassOn = false;
    char presetLabel[kPresetLabelSize] = {}; // the preset name as shown ("* <name>" while modified)

    bool operator==(const HeaderView&) const = default;
};

// The look of one button or tab of the header.
struct HeaderButtonStyle {
    NVGcolor fill;
    NVGcolor text;
    bool outlined = false; // the selected view tab: the same rectangle stroked over the fill
    NVGcolor outline{};
};

// The top bar's buttons in drawing order, each a rounded rectangle at kHeaderButtonY with its text
// centred on it. The preset name's and the copy button's texts come from the view.
struct HeaderButton {
    ControlId id;
    float x; // left edge; counted back from the canvas's right edge when fromRight is set
    float w;
    const char* text;
    float textSize;
    bool fromRight;
};
inline constexpr int kNumHeaderButtons = 10;
extern const HeaderButton kHeaderButtons[kNumHeaderButtons];

// Pure mappings from the view.
// The text of the preset-name button: "* <name>" while the preset is modified, else the name.
void formatPresetLabel(bool modified, const char* name, char (&out)[kPresetLabelSize]);
// The copy button's text: "A>B" while A is active, "B>A" otherwise.
const char* snapshotCopyLabel(std::int32_t abCurrent);
const char* headerSubtitle(bool showMakerSubtitle);
NVGcolor instanceNameColor(ControlId hoverId);
// A button of the top bar (any id of kHeaderButtons).
HeaderButtonStyle headerButtonStyle(const HeaderView& view, ControlId id);
// View tab `mode` (0..5).
HeaderButtonStyle viewTabStyle(const HeaderView& view, int mode);
// Left edge of view tab `mode` for a canvas of `width`.
float viewTabX(float width, int mode);

// Reads the editor and, when there is one, the plug-in: the instance name through the plug-in's locked
// copy, the Bypass value, the preset manager's modified flag and then, under its lock, the current
// preset's name.
void buildHeaderView(const TavixUI& ui, EditorPlugin* plugin, HeaderView& view);

// The whole first layer: the background, the header band, the logo, the title and the subtitle, which
// change only with the subtitle choice and the logo (the cached layer of the frame), then the instance
// name, the top bar and the view tabs.
void drawScaffold(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas);
void drawScaffoldBackground(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas);
void drawScaffoldControls(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas);
