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

    bool operator==(const InfoBarView&) const = default;
};

// A control's title and help sentence.
struct HelpEntry {
    ControlId id;
    const char* title;
    const char* text;
};
// The help of a control; any control without a row of its own (none, the resize grip, anything else)
// gets the general row ("Tavix", "Hover any control for help").
const HelpEntry& helpFor(ControlId id);

inline constexpr const char* kBypassedTitle = "BYPASSED";
inline constexpr const char* kBypassedText = "All processing is off \u2014 audio passes through unchanged";
inline constexpr const char* kUnnamedPeer = "peer";
inline constexpr int kPeerLineSize = 192;

// The hovered peer's line: "EQ tilt %+.1f dB   Gain %+.1f dB   Pan %+.2f   Transient %+.1f dB"; a
// value that is not printable reads "--" in its place.
void formatPeerLine(float tiltDb, float gainDb, float pan, float transientDb, char (&out)[kPeerLineSize]);

// The width left for the help text right of a title ending at tx: width - 22 - tx (not drawn unless
// positive).
float helpTextWidth(float width, float tx);

void buildInfoBarView(const TavixUI& ui, EditorPlugin* plugin, InfoBarView& view);
// The info bar: its separator line, which never changes (the cached layer of the frame), then its texts.
void drawInfoBar(NVGcontext* vg, int font, const InfoBarView& view, CanvasRect canvas);
void drawInfoBarSeparator(NVGcontext* vg, CanvasRect canvas);
void drawInfoBarText(NVGcontext* vg, int font, const InfoBarView& view, CanvasRect canvas);
