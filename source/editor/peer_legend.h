// The peer legend: the peers of the instance's link group as chips in the lower right of the canvas
// (a dot in the peer's trail colour and its name). The chip under the pointer is the hovered peer that
// the feature space, the corrections panel and the info bar show.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/peer_data.h"

struct NVGcontext;
class TavixUI;
struct RegistrySyncState;

// One laid-out chip.
struct FlockLegendEntry {
    std::uint64_t ownerToken = 0;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float r = 0.0f, g = 0.0f, b = 0.0f; // the dot colour, 0..1
    char label[kPeerNameSize] = {};     // the peer's name, or "peer" when it has none

    bool operator==(const FlockLegendEntry&) const = default;
};

// The chips' geometry: the legend starts right of the local controls and fills the canvas width but
// 348 units; chips are 22 high, 8 apart, 76 to 112 wide, in at most three rows 26 apart.
inline constexpr float kLegendLeft = 332.0f;
inline constexpr float kLegendTop = 462.0f;
inline constexpr float kLegendReservedWidth = 348.0f;
inline constexpr float kLegendGap = 8.0f;
inline constexpr float kLegendChipHeight = 22.0f;
inline constexpr float kLegendRowPitch = 26.0f;
inline constexpr float kLegendMinChipWidth = 76.0f;
inline constexpr float kLegendMaxChipWidth = 112.0f;
inline constexpr int kLegendMaxRows = 3;
// The colour of a peer that has no trail yet.
inline constexpr PeerColor kLegendNoTrailColor{0.8f, 0.8f, 0.9f};
inline constexpr const char* kLegendUnnamedPeer = "peer";

// Lays the chips of the peers (the first peerCount entries of sync.peers with a non-zero owner token,
// in order) out for a canvas `width` wide into entries[0 .. maxEntries). Answers the number placed;
// `overflow` counts the peers that found no place (0 when all did).
int layoutFlockLegend(const RegistrySyncState& sync, float width, FlockLegendEntry* entries, int maxEntries,
                      int& overflow);
int layoutFlockLegend(const TavixUI& ui, float width, FlockLegendEntry* entries, int maxEntries,
                      int& overflow);

// The token of the first chip whose rectangle holds (x, y), edges included; 0 for none.
std::uint64_t legendChipAt(const FlockLegendEntry* entries, int count, float x, float y);

// Sets the editor's hoveredPeerId from the pointer and the legend's layout (once per frame, before
// anything reads hoveredPeerId): none while the pointer is outside the view or a column is dragged.
void resolvePeerHover(TavixUI& ui, float width);

struct LegendView {
    int count = 0;    // chips laid out
    int overflow = 0; // peers that found no place
    std::uint64_t hoveredPeerId = 0;
    FlockLegendEntry entries[kMaxPeers];

    bool operator==(const LegendView&) const = default;
};

void buildLegendView(const TavixUI& ui, LegendView& view);
// Draws the chips; nothing at all without one.
void drawFlockLegend(NVGcontext* vg, int font, const LegendView& view, CanvasRect canvas);
