// The feature space: the flock as points of spectral centroid (log frequency, 20 Hz .. 20 kHz) against
// RMS level (-60 .. 0 dB), with the peers' trails and names, the instance's own trail and glowing dot
// with its crest factor, and the dashed line of the flock's median centroid. Drawn in the plot area for
// every view but None.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"
#include "editor/peer_data.h"

struct NVGcontext;
class TavixUI;

struct FeatureSpaceView {
    bool visible = false; // every view but None
    int trailCount = 0;
    PeerTrail trails[kMaxPeers];
    char trailNames[kMaxPeers][kPeerNameSize] = {}; // the name of each trail's peer, empty when it left
    float ownCentroidHistory[kTrailLength] = {};
    float ownRmsHistory[kTrailLength] = {};
    int ownHistoryWrite = 0;
    int ownHistoryCount = 0;
    float flockMedianCentroidHz = 1000.0f;
    std::uint64_t hoveredPeerId = 0;
    EngineDisplay own; // the instance's current centroid, level and crest factor
};

void buildFeatureSpaceView(const TavixUI& ui, EditorPlugin* plugin, FeatureSpaceView& view);
void drawFeatureSpace(NVGcontext* vg, int font, const FeatureSpaceView& view, CanvasRect plot);
