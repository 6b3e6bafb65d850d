// The first layer of every frame: the background, the header band with the logo tile, the title, the
// subtitle and the instance name, the top bar of buttons (preset stepping and browsing, save, the A/B
// snapshots and their copy, undo, redo, BYPASS) and the row of six view tabs.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"
#include "editor/editor_types.h"

struct NVGcontext;
class TavixUI;

inline constexpr int kPresetLabelSize = 160;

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
};

void buildHeaderView(const TavixUI& ui, EditorPlugin* plugin, HeaderView& view);
void drawScaffold(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas);
