// The feature space: the flock as points of spectral centroid (log frequency, 20 Hz .. 20 kHz) against
// RMS level (-60 .. 0 dB), with the peers' trails and names, the instance's own trail and glowing dot
// with its crest factor, and the dashed line of the flock's median centroid. Drawn in the plot area for
// every view but None.
//
// Positions and levels from peers and the engine are outside input: a point that is not finite or
// not plausible (peer_data.h) is absent - no dot, no ring, no name, no trail segment through it.
#pragma once

#include <cstdint>
#include <iterator>

#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"
#include "editor/peer_data.h"
#include "platform/nanovg/nanovg.h"

struct NVGcontext;
class TavixUI;

// The axes: 20 Hz .. 20 kHz on a log2 scale (log2 20 and the width of the axis in octaves, log2 1000),
// -60 .. 0 dB linear.
inline constexpr float kFeatureMinHz = 20.0f;
inline constexpr float kFeatureMaxHz = 20000.0f;
inline constexpr float kFeatureLog2MinHz = 4.321928f;
inline constexpr float kFeatureOctaves = 9.965784f;
inline constexpr float kFeatureMinDb = -60.0f;
inline constexpr float kFeatureRangeDb = 60.0f;
inline constexpr float kFeatureXTicks[] = {20.0f,   50.0f,   100.0f,  200.0f,   500.0f,
                                           1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f};
inline constexpr int kFeatureYTicks[] = {-60, -48, -36, -24, -12, 0};

// The level scale that the grid's horizontal lines and their labels show: the ticks (dB) and where a
// level lies. The feature space's own is -60 .. 0 dB; a view drawn over it that has a scale of its own
// (the Graph) puts that instead, so that the labels tell what its curves read.
struct LevelScale {
    const int* ticks;
    int tickCount;
    float (*y)(float db, CanvasRect plot);
};

// The crest factor below which the own crest prints red (the Crest column's inactive threshold).
inline constexpr float kCrestActiveDb = 8.0f;
// A crest factor beyond this is not a measurement: it prints nothing.
inline constexpr float kMaxPlausibleCrestDb = 400.0f;

// How far a trail's drawn line may pass from a point it leaves out (canvas units).
inline constexpr float kTrailTolerance = 0.25f;

// The points of a polyline (at most kTrailLength) without those that lie within `tolerance` of the
// line through the points kept around them; the first and last point always stay. Writes the kept
// points, in order, to `out` and answers how many.
int simplifyPolyline(const CanvasPoint* points, int count, float tolerance, CanvasPoint* out);

// Frequency to x in `plot`: the log axis, the left edge below 20 Hz, the right edge above 20 kHz.
float featureSpaceX(float hz, CanvasRect plot);
// Level to y in `plot`: the bottom at -60 dB and below, the top at 0 dB and above.
float featureSpaceY(float db, CanvasRect plot);
inline constexpr LevelScale kFeatureLevelScale{kFeatureYTicks, static_cast<int>(std::size(kFeatureYTicks)),
                                               featureSpaceY};
// The label of a frequency tick ("20", "500", "1k", "20k") into a 16-byte buffer; false when absent.
bool frequencyTickLabel(char (&out)[16], float hz);
// The own crest's text colour: red while the crest factor is below 8 dB, else the pale text colour.
NVGcolor crestTextColor(float crestDb);
// A trail colour channel (0..1) as 8 bits, truncated; anything outside 0..1 (or not a number) is held
// to it.
unsigned char trailChannel(float value);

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
    bool hasOwn = false; // an engine supplies the own values
    EngineDisplay own;   // the instance's current centroid, level and crest factor
};

void buildFeatureSpaceView(const TavixUI& ui, EditorPlugin* plugin, FeatureSpaceView& view);

// Whether `next` draws in `plot` what `drawn` drew: the same trails with the same colours, names and
// hover ring, every point of every trail, the dots and the median within `tolerance` canvas units of
// where they were, the same crest text in the same colour.
bool sameFeatureSpacePicture(const FeatureSpaceView& drawn, const FeatureSpaceView& next, CanvasRect plot,
                             float tolerance);

// Where the pictures of `drawn` and `next` in `plot` differ: for every trail, the own dot and the median
// whose picture changed, the rectangle that holds what each of them draws in either (a generous one
// for texts, whose widths the views do not know). Writes at most `maxRects` rectangles and answers
// how many; -1 when more would be needed or the views differ as a whole (shown or not, other peers):
// the whole area then.
int featureSpaceDamage(const FeatureSpaceView& drawn, const FeatureSpaceView& next, CanvasRect plot,
                       float tolerance, CanvasRect* rects, int maxRects);

// The feature space: the grid with its labels and the axis titles, which never change while the level
// scale stays (the cached layer of the frame), then the median, the trails and the dots over them.
void drawFeatureSpace(NVGcontext* vg, int font, const FeatureSpaceView& view, CanvasRect plot);
void drawFeatureSpaceGrid(NVGcontext* vg, int font, CanvasRect plot,
                          const LevelScale& levels = kFeatureLevelScale);
void drawFeatureSpaceFlock(NVGcontext* vg, int font, const FeatureSpaceView& view, CanvasRect plot);
