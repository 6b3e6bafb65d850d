// The info bar along the bottom edge: the corrections of the peer hovered in the legend, else a bypass
// notice while bypassed, else a title and help sentence for the control under the pointer.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_types.h"
#include "editor/peer_data.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;

enum class InfoBarContent { Help, Bypassed, Peer };

struct InfoBarView {
    InfoBarContent content = InfoBarContent::Help;
    ControlId hoverId = kControlNone;  // Help: the control whose help is shown
    char peerName[kPeerNameSize] = {}; // Peer: its name, or "peer"
    float peerColor[3] = {0.8f, 0.8f, 0.9f};
    float tiltDb = 0.0f, gainDb = 0.0f, pan = 0.0f, transientDb = 0.0f;
};

void buildInfoBarView(const TavixUI& ui, EditorPlugin* plugin, InfoBarView& view);
void drawInfoBar(NVGcontext* vg, int font, const InfoBarView& view, CanvasRect canvas);
