// The peer legend: the peers of the instance's link group as chips in the lower right of the canvas
// (a dot in the peer's trail colour and its name). The chip under the pointer is the hovered peer that
// the feature space, the corrections panel and the info bar show.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/peer_data.h"

struct NVGcontext;
class TavixUI;

// One laid-out chip.
struct FlockLegendEntry {
    std::uint64_t ownerToken = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    char label[kPeerNameSize] = {}; // the peer's name, or "peer" when it has none
};

struct LegendView {
    int count = 0;    // chips laid out
    int overflow = 0; // peers that found no place
    std::uint64_t hoveredPeerId = 0;
    FlockLegendEntry entries[kMaxPeers];
};

// Sets the editor's hoveredPeerId from the pointer and the legend's layout (once per frame, before
// anything reads hoveredPeerId).
void resolvePeerHover(TavixUI& ui, float width);

void buildLegendView(const TavixUI& ui, LegendView& view);
void drawFlockLegend(NVGcontext* vg, int font, const LegendView& view, CanvasRect canvas);
