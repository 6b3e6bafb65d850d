/*
 * Draws the feature-space plot, spectral centroid on a log-frequency x axis against RMS level in
 * dB on y, with its grid and axis titles, the flock's median line, each peer's trail, dot and
 * name, and this instance's own trail and dot with its crest text. buildFeatureSpaceView copies
 * what drawing needs from the UI's registry sync state and the plug-in's engine display into a
 * FeatureSpaceView, so drawing and comparing read only that snapshot. featureSpaceDamage and
 * sameFeatureSpacePicture compare the view last drawn with the next one, within a pixel tolerance,
 * to tell whether and where the picture changes. drawFeatureSpaceGrid and drawFeatureSpaceFlock
 * draw the fixed and the moving layers separately. Trails are rings of kTrailLength entries,
 * thinned by simplifyPolyline before they are stroked.
 */
#include "editor/feature_space.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "editor/editor_types.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"

namespace {

constexpr PaletteColor kGridColor{58, 58, 74};
constexpr std::uint8_t kGridAlpha = 128;
constexpr float kGridWidth = 1.0f;
constexpr float kTickFontSize = 11.0f;
constexpr float kTickLabelGap = 2.0f;  // frequency labels below the plot
constexpr float kLevelLabelGap = 4.0f; // level labels left of the plot
constexpr float kTitleFontSize = 14.0f;
constexpr float kTitleGap = 2.0f; // the frequency title above the plot
constexpr float kLevelTitleOffset = 20.0f;
constexpr float kMedianWidth = 1.5f;
constexpr std::uint8_t kMedianAlpha = 112;
constexpr float kMedianDash = 6.0f;
constexpr float kMedianGap = 4.0f;

constexpr float kTrailWidth = 1.5f;
constexpr std::uint8_t kTrailAlpha = 64;
constexpr float kRingRadius = 11.0f;
constexpr std::uint8_t kRingAlpha = 208;
constexpr float kPeerDotRadius = 6.0f;
constexpr float kPeerOutlineWidth = 1.5f;
constexpr float kNameFontSize = 11.0f;
constexpr float kNameOffset = 9.0f; // right of and above the dot
constexpr std::uint8_t kNameAlpha = 192;

constexpr float kGlowInnerRadius = 2.0f;
constexpr float kGlowRadius = 18.0f;
constexpr std::uint8_t kGlowAlpha = 80;
constexpr float kOwnDotRadius = 8.0f;
constexpr float kOwnOutlineWidth = 2.0f;
constexpr float kCrestFontSize = 11.0f;
constexpr float kCrestOffsetX = 12.0f;
constexpr float kCrestOffsetY = 10.0f;
constexpr int kCrestTextSize = 48;
constexpr PaletteColor kCrestLowColor{255, 85, 85};
constexpr std::uint8_t kCrestLowAlpha = 208;
constexpr std::uint8_t kCrestAlpha = 176;

constexpr PaletteColor kBlack{0, 0, 0};

// C++ % keeps the dividend's sign, so adding kTrailLength and taking % again maps any int into 0
// .. kTrailLength - 1: -1 becomes kTrailLength - 1, the slot just before slot 0.
int normalizedIndex(int index) {
    return ((index % kTrailLength) + kTrailLength) % kTrailLength;
}

// A ring of positions (the editor's histories), read from the oldest point to the newest.
struct Ring {
    // Parallel arrays of kTrailLength entries. write is the slot the next point goes to; count may
    // lie outside 0 .. kTrailLength and is clamped by size().
    const float* centroids;
    const float* levels;
    int write;
    int count;

    int size() const { return std::clamp(count, 0, kTrailLength); }
    // Entry of point i counted from the oldest.
    int entry(int i) const { return (normalizedIndex(write - size()) + i) % kTrailLength; }
    // The slot just before write, whatever count is; entry(i) starts at write - size() and wraps
    // past the array's end.
    int newest() const { return normalizedIndex(write - 1); }
    // A point counts as recorded only when it is plausible; an absent point breaks the trail and
    // is never drawn or bounded.
    bool present(int e) const { return isPlausiblePeerPoint(centroids[e], levels[e]); }
};

// Adds one run of present points to the path, leaving out the points that lie within
// kTrailTolerance of the line their neighbours make: the same line on screen in a fraction of the
// triangles (a stroke's cost in the software renderer grows with its points).
void addRun(NVGcontext* vg, const CanvasPoint* points, int count) {
    // kTrailLength entries are enough: simplifyPolyline clamps its count to kTrailLength and never
    // returns more points than it was given.
    CanvasPoint kept[kTrailLength];
    const int n = simplifyPolyline(points, count, kTrailTolerance, kept);
    // A run has at least one point, and simplifyPolyline returns a run of one or two points
    // unchanged, so kept[0] exists; a lone point adds only a move, which strokes nothing.
    nvgMoveTo(vg, kept[0].x, kept[0].y);
    for (int i = 1; i < n; ++i)
        nvgLineTo(vg, kept[i].x, kept[i].y);
}

// One path through the ring's points, oldest to newest, stroked once; an absent point breaks the line,
// and nothing is drawn unless two neighbouring points are present.
void strokeRing(NVGcontext* vg, const Ring& ring, CanvasRect plot, NVGcolor color) {
    // Scans first so that nvgBeginPath and the stroke are skipped when no two neighbouring points
    // are present.
    bool anySegment = false;
    for (int i = 1; i < ring.size() && !anySegment; ++i)
        anySegment = ring.present(ring.entry(i - 1)) && ring.present(ring.entry(i));
    if (!anySegment) return;
    nvgBeginPath(vg);
    CanvasPoint run[kTrailLength];
    int length = 0;
    // Runs one step past the last point: at i == size() the entry is -1, which flushes the final
    // run like an absent point does.
    for (int i = 0; i <= ring.size(); ++i) {
        const int e = i < ring.size() ? ring.entry(i) : -1;
        if (e >= 0 && ring.present(e)) {
            run[length++] = {featureSpaceX(ring.centroids[e], plot), featureSpaceY(ring.levels[e], plot)};
            continue;
        }
        // An absent point ends the current run; the next present point starts a new subpath with
        // its own move.
        if (length > 0) addRun(vg, run, length);
        length = 0;
    }
    nvgStrokeColor(vg, color);
    nvgStrokeWidth(vg, kTrailWidth);
    nvgStroke(vg);
}

// Vertical lines at kFeatureXTicks labelled below the plot, and horizontal lines at the level
// scale's ticks labelled to its left.
void drawGrid(NVGcontext* vg, CanvasRect plot, const LevelScale& levels) {
    const float bottom = plot.y + plot.h;
    nvgStrokeColor(vg, paletteColor(kGridColor, kGridAlpha));
    nvgStrokeWidth(vg, kGridWidth);
    nvgFontSize(vg, kTickFontSize);
    nvgFillColor(vg, paletteColor(kColorTextDim));

    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    for (float hz : kFeatureXTicks) {
        const float x = featureSpaceX(hz, plot);
        nvgBeginPath(vg);
        nvgMoveTo(vg, x, plot.y);
        nvgLineTo(vg, x, bottom);
        nvgStroke(vg);
        char label[16];
        // A tick whose label cannot be formatted keeps its line and goes without a label.
        if (frequencyTickLabel(label, hz)) nvgText(vg, x, bottom + kTickLabelGap, label, nullptr);
    }

    nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    for (int i = 0; i < levels.tickCount; ++i) {
        const int db = levels.ticks[i];
        const float y = levels.y(static_cast<float>(db), plot);
        nvgBeginPath(vg);
        nvgMoveTo(vg, plot.x, y);
        nvgLineTo(vg, plot.x + plot.w, y);
        nvgStroke(vg);
        char label[16];
        // A level whose text cannot be formatted keeps its grid line but gets no label.
        if (formatText(label, sizeof label, "%d", db) == 0) continue;
        // Kept on the canvas: a label cut at its left edge would read "60" for -60.
        const float width = nvgTextBounds(vg, 0.0f, 0.0f, label, nullptr, nullptr);
        // The text is right-aligned at x, so its left edge is x - width; max keeps that edge on or
        // right of the canvas's left edge when the plot starts close to it.
        nvgText(vg, std::max(plot.x - kLevelLabelGap, kCanvasRect.x + width), y, label, nullptr);
    }
}

void drawAxisTitles(NVGcontext* vg, CanvasRect plot) {
    nvgFontSize(vg, kTitleFontSize);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_BOTTOM);
    nvgFillColor(vg, paletteColor(kColorTextDim));
    nvgText(vg, plot.x + plot.w * 0.5f, plot.y - kTitleGap, "Spectral Centroid (Hz)", nullptr);
    // Rotated, the title's bottom faces the plot and it is one font size wide; it is kept on the canvas.
    nvgSave(vg);
    // The translated origin is the title's centre at the plot's vertical middle; max keeps it at
    // least one font size from the canvas's left edge, since rotated the text's height becomes its
    // width.
    nvgTranslate(vg, std::max(plot.x - kLevelTitleOffset, kCanvasRect.x + kTitleFontSize),
                 plot.y + plot.h * 0.5f);
    // A quarter turn counter-clockwise, so the title reads from bottom to top.
    nvgRotate(vg, -0.5f * std::numbers::pi_v<float>);
    nvgText(vg, 0.0f, 0.0f, "RMS (dB)", nullptr);
    nvgRestore(vg);
}

// Dashes of 6 with gaps of 4 from the top down, the last one cut at the bottom; each dash is a path of
// its own.
void drawMedian(NVGcontext* vg, float medianHz, CanvasRect plot) {
    // A zero, negative, infinite or NaN median is not drawn; medianShown applies the same test
    // when comparing views.
    if (!std::isfinite(medianHz) || medianHz <= 0.0f) return;
    const float x = featureSpaceX(medianHz, plot);
    const float bottom = plot.y + plot.h;
    // Save and restore keep this stroke colour and width from reaching the marks drawn after it.
    nvgSave(vg);
    nvgStrokeColor(vg, paletteColor(kColorAccent, kMedianAlpha));
    nvgStrokeWidth(vg, kMedianWidth);
    // With a plot 25 high from y = 0 the dashes run 0-6, 10-16 and 20-25, the last cut by min at
    // the bottom.
    for (float top = plot.y; top < bottom; top += kMedianDash + kMedianGap) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, x, top);
        nvgLineTo(vg, x, std::min(top + kMedianDash, bottom));
        nvgStroke(vg);
    }
    nvgRestore(vg);
}

// hoveredPeerId selects which peer gets the highlight ring; a trail whose ownerToken is 0 never
// gets it.
void drawPeer(NVGcontext* vg, const PeerTrail& trail, const char* name, std::uint64_t hoveredPeerId,
              CanvasRect plot) {
    const Ring ring{trail.centroidHistory, trail.rmsDbHistory, trail.writeIndex, trail.count};
    const unsigned char r = trailChannel(trail.r), g = trailChannel(trail.g), b = trailChannel(trail.b);
    // The trail needs two points, yet a single present point still gets its dot below.
    if (ring.size() > 1) strokeRing(vg, ring, plot, nvgRGBA(r, g, b, kTrailAlpha));
    if (ring.size() == 0) return;
    const int newest = ring.newest();
    // When the newest point is absent the trail may still be drawn, but neither dot nor name is.
    if (!ring.present(newest)) return;
    const float px = featureSpaceX(trail.centroidHistory[newest], plot);
    const float py = featureSpaceY(trail.rmsDbHistory[newest], plot);
    if (trail.ownerToken != 0 && trail.ownerToken == hoveredPeerId) {
        nvgBeginPath(vg);
        nvgCircle(vg, px, py, kRingRadius);
        nvgStrokeColor(vg, nvgRGBA(r, g, b, kRingAlpha));
        nvgStrokeWidth(vg, kPeerOutlineWidth);
        nvgStroke(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, px, py, kPeerDotRadius);
    nvgFillColor(vg, nvgRGB(r, g, b));
    nvgFill(vg);
    nvgStrokeColor(vg, paletteColor(kBlack));
    nvgStrokeWidth(vg, kPeerOutlineWidth);
    nvgStroke(vg);
    // An empty name draws no text; buildFeatureSpaceView leaves the name empty when no peer
    // matches the trail's owner.
    if (name[0] != '\0') {
        nvgFontSize(vg, kNameFontSize);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, paletteColor(kColorText, kNameAlpha));
        nvgText(vg, px + kNameOffset, py - kNameOffset, name, nullptr);
    }
}

// The own dot's crest text and its colour as drawn; empty when none is printed.
void ownCrestText(const EngineDisplay& own, char (&out)[kCrestTextSize], bool& low) {
    // low is set even when no text is printed; the text is empty when the crest's magnitude
    // exceeds kMaxPlausibleCrestDb or formatting fails.
    low = own.crestDb < kCrestActiveDb;
    if (std::fabs(own.crestDb) > kMaxPlausibleCrestDb || !formatNumber(out, "crest %.1f dB", own.crestDb))
        out[0] = '\0';
}

void drawOwn(NVGcontext* vg, const EngineDisplay& own, CanvasRect plot) {
    // An implausible own point draws nothing here, though its trail is still stroked by
    // drawFeatureSpaceFlock.
    if (!isPlausiblePeerPoint(own.centroidHz, own.rmsDb)) return;
    const float qx = featureSpaceX(own.centroidHz, plot);
    const float qy = featureSpaceY(own.rmsDb, plot);

    nvgBeginPath(vg);
    nvgCircle(vg, qx, qy, kGlowRadius);
    // The glow fades from the accent at kGlowAlpha at radius 2 to fully transparent at radius 18,
    // the circle's edge.
    nvgFillPaint(vg,
                 nvgRadialGradient(vg, qx, qy, kGlowInnerRadius, kGlowRadius,
                                   paletteColor(kColorAccent, kGlowAlpha), paletteColor(kColorAccent, 0)));
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgCircle(vg, qx, qy, kOwnDotRadius);
    nvgFillColor(vg, paletteColor(kColorAccent));
    nvgFill(vg);
    nvgStrokeColor(vg, paletteColor(kBlack));
    nvgStrokeWidth(vg, kOwnOutlineWidth);
    nvgStroke(vg);

    char crest[kCrestTextSize];
    bool low = false;
    ownCrestText(own, crest, low);
    if (crest[0] == '\0') return;
    nvgFontSize(vg, kCrestFontSize);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    // crestTextColor tests the same threshold as ownCrestText's low flag, which sameOwn compares
    // to catch colour changes.
    nvgFillColor(vg, crestTextColor(own.crestDb));
    nvgText(vg, qx + kCrestOffsetX, qy + kCrestOffsetY, crest, nullptr);
}

} // namespace

// Writes the kept points to out in their original order and returns how many; out needs room for
// min(count, kTrailLength) points.
int simplifyPolyline(const CanvasPoint* points, int count, float tolerance, CanvasPoint* out) {
    count = std::clamp(count, 0, kTrailLength);
    // Zero, one or two points have nothing to drop and are copied as they are.
    if (count <= 2) {
        for (int i = 0; i < count; ++i)
            out[i] = points[i];
        return count;
    }
    // Douglas-Peucker without recursion: a span keeps its farthest point while that lies beyond the
    // tolerance from the span's chord, and is split there.
    bool keep[kTrailLength] = {};
    // Both end points are always kept, so a run keeps its start and its end.
    keep[0] = keep[count - 1] = true;
    struct Span {
        int first, last;
    };
    // Spans on the stack never overlap and each spans at least one step, so at most count - 1 of
    // them are pending: kTrailLength slots suffice.
    Span stack[kTrailLength];
    int top = 0;
    stack[top++] = {0, count - 1};
    while (top > 0) {
        const Span span = stack[--top];
        const CanvasPoint a = points[span.first], b = points[span.last];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length2 = dx * dx + dy * dy;
        int farthest = -1;
        // Starting at the tolerance squared means only a point strictly beyond the tolerance can
        // be chosen.
        float farthest2 = tolerance * tolerance;
        for (int i = span.first + 1; i < span.last; ++i) {
            const CanvasPoint p = points[i];
            float d2;
            // t is the point's projection onto the chord, 0 at a and 1 at b; coincident end points
            // give t = 0, so the distance is measured to a.
            const float t = length2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0f;
            if (t <= 0.0f) {
                d2 = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y);
            } else if (t >= 1.0f) {
                d2 = (p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y);
            } else {
                // The cross product divided by the chord length is the perpendicular distance; the
                // squares avoid a square root. For a (0,0), b (10,0), p (5,3): t = 0.5, cross =
                // -30, d2 = 900 / 100 = 9, a distance of 3.
                const float cross = (p.x - a.x) * dy - (p.y - a.y) * dx;
                d2 = cross * cross / length2;
            }
            if (d2 > farthest2) {
                farthest2 = d2;
                farthest = i;
            }
        }
        // No interior point lies beyond the tolerance, so the whole interior of this span is
        // dropped.
        if (farthest < 0) continue;
        keep[farthest] = true;
        stack[top++] = {span.first, farthest};
        stack[top++] = {farthest, span.last};
    }
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (keep[i]) out[n++] = points[i];
    return n;
}

float featureSpaceX(float hz, CanvasRect plot) {
    // Written as !(hz >= min) so that NaN, like any frequency below the range, lands on the left
    // edge; above the range is the right edge. In between, each octave takes plot.w /
    // kFeatureOctaves.
    if (!(hz >= kFeatureMinHz)) return plot.x;
    if (hz > kFeatureMaxHz) return plot.x + plot.w;
    return plot.x + plot.w * (std::log2(hz) - kFeatureLog2MinHz) / kFeatureOctaves;
}

float featureSpaceY(float db, CanvasRect plot) {
    const float bottom = plot.y + plot.h;
    const float t = (db - kFeatureMinDb) / kFeatureRangeDb;
    // NaN and levels below the range land on the bottom edge, levels above it on the top.
    if (!(t >= 0.0f)) return bottom;
    if (t > 1.0f) return plot.y;
    return bottom - t * plot.h;
}

bool frequencyTickLabel(char (&out)[16], float hz) {
    // Below 1000 the value is printed as is (100 gives "100"), above it in thousands with a k
    // (2000 gives "2k", 1500 gives "1.5k").
    if (hz < 1000.0f) return formatNumber(out, "%g", hz);
    return formatNumber(out, "%gk", static_cast<double>(hz) * 0.001);
}

NVGcolor crestTextColor(float crestDb) {
    if (crestDb < kCrestActiveDb) return paletteColor(kCrestLowColor, kCrestLowAlpha);
    return paletteColor(kColorText, kCrestAlpha);
}

unsigned char trailChannel(float value) {
    // Clamps to 0..1 before scaling; NaN fails value > 0 and becomes 0. The cast truncates: 0.5
    // gives 127.
    const float v = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return static_cast<unsigned char>(v * 255.0f);
}

void buildFeatureSpaceView(const TavixUI& ui, EditorPlugin* plugin, FeatureSpaceView& view) {
    const RegistrySyncState& sync = ui.sync;
    // A hidden view keeps all its other fields as they were; both comparisons stop at visible.
    view.visible = viewDrawsFeatureSpace(ui.viewMode);
    if (!view.visible) return;
    view.trailCount = std::clamp(sync.trailCount, 0, kMaxPeers);
    const int peerCount = std::clamp(sync.peerCount, 0, kMaxPeers);
    for (int t = 0; t < view.trailCount; ++t) {
        view.trails[t] = sync.trails[t];
        view.trailNames[t][0] = '\0';
        for (int p = 0; p < peerCount; ++p) {
            if (sync.peers[p].ownerToken != sync.trails[t].ownerToken) continue;
            // The name is copied to at most kPeerNameSize - 1 bytes and NUL-terminated, even when
            // the sync copy's name has no NUL.
            const std::size_t length = strnlen(sync.peers[p].name, kPeerNameSize - 1);
            std::memcpy(view.trailNames[t], sync.peers[p].name, length);
            view.trailNames[t][length] = '\0';
            break;
        }
    }
    std::memcpy(view.ownCentroidHistory, sync.ownCentroidHistory, sizeof view.ownCentroidHistory);
    std::memcpy(view.ownRmsHistory, sync.ownRmsHistory, sizeof view.ownRmsHistory);
    view.ownHistoryWrite = sync.ownHistoryWrite;
    view.ownHistoryCount = sync.ownHistoryCount;
    view.flockMedianCentroidHz = sync.flockMedianCentroidHz;
    view.hoveredPeerId = ui.hoveredPeerId;
    // Without a plug-in hasOwn is false and own keeps its old value; the comparisons ignore own
    // when both views lack it.
    view.hasOwn = plugin != nullptr;
    if (plugin != nullptr) view.own = plugin->GetEngineDisplay();
}

namespace {

// A square test: each axis separately within the tolerance, not the straight-line distance.
bool near(CanvasPoint a, CanvasPoint b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// The same points, oldest to newest: the same absent ones, the others within the tolerance.
bool sameRing(const Ring& a, const Ring& b, CanvasRect plot, float tolerance) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i) {
        const int ea = a.entry(i), eb = b.entry(i);
        if (std::memcmp(&a.centroids[ea], &b.centroids[eb], sizeof(float)) == 0 &&
            std::memcmp(&a.levels[ea], &b.levels[eb], sizeof(float)) == 0)
            continue;
        const bool presentA = a.present(ea), presentB = b.present(eb);
        if (presentA != presentB) return false;
        if (presentA &&
            !near({featureSpaceX(a.centroids[ea], plot), featureSpaceY(a.levels[ea], plot)},
                  {featureSpaceX(b.centroids[eb], plot), featureSpaceY(b.levels[eb], plot)}, tolerance))
            return false;
    }
    return true;
}

bool medianShown(float medianHz) {
    return std::isfinite(medianHz) && medianHz > 0.0f;
}

bool sameOwn(const FeatureSpaceView& a, const FeatureSpaceView& b, CanvasRect plot, float tolerance) {
    if (a.hasOwn != b.hasOwn) return false;
    // Byte-equal display values draw the same, so the plausibility, position and crest checks are
    // skipped.
    if (!a.hasOwn || std::memcmp(&a.own, &b.own, sizeof a.own) == 0) return true;
    const bool shownA = isPlausiblePeerPoint(a.own.centroidHz, a.own.rmsDb);
    const bool shownB = isPlausiblePeerPoint(b.own.centroidHz, b.own.rmsDb);
    if (shownA != shownB) return false;
    // Both own dots hidden draw nothing, whatever their values.
    if (!shownA) return true;
    if (!near({featureSpaceX(a.own.centroidHz, plot), featureSpaceY(a.own.rmsDb, plot)},
              {featureSpaceX(b.own.centroidHz, plot), featureSpaceY(b.own.rmsDb, plot)}, tolerance))
        return false;
    char textA[kCrestTextSize], textB[kCrestTextSize];
    bool lowA = false, lowB = false;
    ownCrestText(a.own, textA, lowA);
    ownCrestText(b.own, textB, lowB);
    // Compares the crest as printed: a change too small to alter the "%.1f" text and its colour
    // does not count.
    return lowA == lowB && std::strcmp(textA, textB) == 0;
}

// Bounds that grow point by point; empty until the first.
struct Bounds {
    // x0, y0 to x1, y1 is the union so far; any is false until the first add.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    bool any = false;

    // Adds the box of half-width rx and half-height ry centred on (x, y).
    void add(float x, float y, float rx, float ry) {
        if (!any) {
            x0 = x - rx, y0 = y - ry, x1 = x + rx, y1 = y + ry;
            any = true;
            return;
        }
        x0 = std::min(x0, x - rx), y0 = std::min(y0, y - ry);
        x1 = std::max(x1, x + rx), y1 = std::max(y1, y + ry);
    }
    void add(const Bounds& b) {
        if (!b.any) return;
        add(b.x0, b.y0, 0.0f, 0.0f);
        add(b.x1, b.y1, 0.0f, 0.0f);
    }
    CanvasRect rect() const { return {x0, y0, x1 - x0, y1 - y0}; }
};

// Room for antialiased edges and ink beyond a mark's geometry.
constexpr float kDamageEdge = 2.0f;

// A text's box at (x, y) aligned left and middle, taking every byte as a character as wide as the
// font is high: wider than any text really is.
void addText(Bounds& b, float x, float y, const char* text, float size) {
    // An empty text has width 0 and still adds a small box at (x, y), which stays inside the dot's
    // own box.
    const auto width = static_cast<float>(std::strlen(text)) * size;
    b.add(x + width * 0.5f, y, width * 0.5f + kDamageEdge, size + kDamageEdge);
}

void addRing(Bounds& b, const Ring& ring, CanvasRect plot) {
    for (int i = 0; i < ring.size(); ++i) {
        const int e = ring.entry(i);
        if (ring.present(e))
            b.add(featureSpaceX(ring.centroids[e], plot), featureSpaceY(ring.levels[e], plot),
                  kTrailWidth + kDamageEdge, kTrailWidth + kDamageEdge);
    }
}

Bounds peerBounds(const PeerTrail& trail, const char* name, CanvasRect plot) {
    const Ring ring{trail.centroidHistory, trail.rmsDbHistory, trail.writeIndex, trail.count};
    Bounds b;
    addRing(b, ring, plot);
    if (ring.size() > 0 && ring.present(ring.newest())) {
        const float px = featureSpaceX(trail.centroidHistory[ring.newest()], plot);
        const float py = featureSpaceY(trail.rmsDbHistory[ring.newest()], plot);
        // Uses the hover ring's radius whether or not the peer is hovered, covering both the ring
        // and the smaller dot.
        const float radius = kRingRadius + kPeerOutlineWidth + kDamageEdge;
        b.add(px, py, radius, radius);
        addText(b, px + kNameOffset, py - kNameOffset, name, kNameFontSize);
    }
    return b;
}

Bounds ownBounds(const FeatureSpaceView& view, CanvasRect plot) {
    Bounds b;
    addRing(b, {view.ownCentroidHistory, view.ownRmsHistory, view.ownHistoryWrite, view.ownHistoryCount},
            plot);
    if (view.hasOwn && isPlausiblePeerPoint(view.own.centroidHz, view.own.rmsDb)) {
        const float qx = featureSpaceX(view.own.centroidHz, plot), qy = featureSpaceY(view.own.rmsDb, plot);
        // The glow is the own dot's largest mark, so its radius covers the dot and its outline.
        b.add(qx, qy, kGlowRadius + kDamageEdge, kGlowRadius + kDamageEdge);
        char crest[kCrestTextSize];
        bool low = false;
        ownCrestText(view.own, crest, low);
        addText(b, qx + kCrestOffsetX, qy + kCrestOffsetY, crest, kCrestFontSize);
    }
    return b;
}

bool samePeer(const FeatureSpaceView& drawn, const FeatureSpaceView& next, int t, CanvasRect plot,
              float tolerance) {
    const PeerTrail& a = drawn.trails[t];
    const PeerTrail& b = next.trails[t];
    if (a.ownerToken != b.ownerToken || a.r != b.r || a.g != b.g || a.b != b.b) return false;
    // The highlight is compared as drawn: a hover change matters only for the peer it reaches or
    // leaves.
    if ((a.ownerToken != 0 && a.ownerToken == drawn.hoveredPeerId) !=
        (b.ownerToken != 0 && b.ownerToken == next.hoveredPeerId))
        return false;
    if (std::strcmp(drawn.trailNames[t], next.trailNames[t]) != 0) return false;
    return sameRing({a.centroidHistory, a.rmsDbHistory, a.writeIndex, a.count},
                    {b.centroidHistory, b.rmsDbHistory, b.writeIndex, b.count}, plot, tolerance);
}

bool sameMedian(float a, float b, CanvasRect plot, float tolerance) {
    if (medianShown(a) != medianShown(b)) return false;
    // Both hidden match; otherwise only the line's screen x matters.
    return !medianShown(b) || std::fabs(featureSpaceX(a, plot) - featureSpaceX(b, plot)) <= tolerance;
}

bool sameOwnTrail(const FeatureSpaceView& a, const FeatureSpaceView& b, CanvasRect plot, float tolerance) {
    return sameRing({a.ownCentroidHistory, a.ownRmsHistory, a.ownHistoryWrite, a.ownHistoryCount},
                    {b.ownCentroidHistory, b.ownRmsHistory, b.ownHistoryWrite, b.ownHistoryCount}, plot,
                    tolerance) &&
           sameOwn(a, b, plot, tolerance);
}

} // namespace

// Returns the number of rectangles written to rects, 0 when nothing changed or the view stays
// hidden, and -1 when the whole plot must be redrawn: visibility or trail count changed, a trail's
// owner changed, or more than maxRects rectangles are needed. Each changed item's rectangle is the
// union of its old and new bounds, covering both the ink to clear and the ink to draw.
int featureSpaceDamage(const FeatureSpaceView& drawn, const FeatureSpaceView& next, CanvasRect plot,
                       float tolerance, CanvasRect* rects, int maxRects) {
    if (drawn.visible != next.visible) return -1;
    if (!next.visible) return 0;
    const int count = std::clamp(next.trailCount, 0, kMaxPeers);
    if (std::clamp(drawn.trailCount, 0, kMaxPeers) != count) return -1;
    int n = 0;
    // Empty bounds take no slot; a full array returns false so the caller gives up with -1.
    auto add = [&](const Bounds& b) {
        if (!b.any) return true;
        if (n >= maxRects) return false;
        rects[n++] = b.rect();
        return true;
    };
    if (!sameMedian(drawn.flockMedianCentroidHz, next.flockMedianCentroidHz, plot, tolerance)) {
        Bounds b;
        for (float hz : {drawn.flockMedianCentroidHz, next.flockMedianCentroidHz}) {
            if (!medianShown(hz)) continue;
            // The median's box spans the plot's full height, centred on its middle.
            b.add(featureSpaceX(hz, plot), plot.y + plot.h * 0.5f, kMedianWidth + kDamageEdge,
                  plot.h * 0.5f + kDamageEdge);
        }
        if (!add(b)) return -1;
    }
    for (int t = 0; t < count; ++t) {
        // A different owner in this slot means the trails were reordered, so the whole plot is
        // redrawn instead of the slot.
        if (drawn.trails[t].ownerToken != next.trails[t].ownerToken) return -1;
        if (samePeer(drawn, next, t, plot, tolerance)) continue;
        Bounds b = peerBounds(drawn.trails[t], drawn.trailNames[t], plot);
        b.add(peerBounds(next.trails[t], next.trailNames[t], plot));
        if (!add(b)) return -1;
    }
    if (!sameOwnTrail(drawn, next, plot, tolerance)) {
        Bounds b = ownBounds(drawn, plot);
        b.add(ownBounds(next, plot));
        if (!add(b)) return -1;
    }
    return n;
}

bool sameFeatureSpacePicture(const FeatureSpaceView& drawn, const FeatureSpaceView& next, CanvasRect plot,
                             float tolerance) {
    // Answers the same question as featureSpaceDamage returning 0, without building bounds; here a
    // change of a trail's owner only makes samePeer fail.
    if (drawn.visible != next.visible) return false;
    if (!next.visible) return true;
    const int count = std::clamp(next.trailCount, 0, kMaxPeers);
    if (std::clamp(drawn.trailCount, 0, kMaxPeers) != count ||
        !sameMedian(drawn.flockMedianCentroidHz, next.flockMedianCentroidHz, plot, tolerance))
        return false;
    for (int t = 0; t < count; ++t)
        if (!samePeer(drawn, next, t, plot, tolerance)) return false;
    return sameOwnTrail(drawn, next, plot, tolerance);
}

void drawFeatureSpaceGrid(NVGcontext* vg, int font, CanvasRect plot, const LevelScale& levels) {
    // Sets the font before drawGrid sets its size and draws its labels.
    nvgFontFaceId(vg, font);
    drawGrid(vg, plot, levels);
    drawAxisTitles(vg, plot);
}

void drawFeatureSpace(NVGcontext* vg, int font, const FeatureSpaceView& view, CanvasRect plot) {
    // The grid and the flock in one pass; the two parts can also be drawn separately.
    drawFeatureSpaceGrid(vg, font, plot);
    drawFeatureSpaceFlock(vg, font, view, plot);
}

void drawFeatureSpaceFlock(NVGcontext* vg, int font, const FeatureSpaceView& view, CanvasRect plot) {
    nvgFontFaceId(vg, font);
    // Drawing order sets stacking: the median first, then each peer, then the own trail, then the
    // own dot on top of everything.
    drawMedian(vg, view.flockMedianCentroidHz, plot);

    const int trailCount = std::clamp(view.trailCount, 0, kMaxPeers);
    for (int t = 0; t < trailCount; ++t)
        drawPeer(vg, view.trails[t], view.trailNames[t], view.hoveredPeerId, plot);

    const Ring own{view.ownCentroidHistory, view.ownRmsHistory, view.ownHistoryWrite, view.ownHistoryCount};
    if (own.size() > 1) strokeRing(vg, own, plot, paletteColor(kColorAccent, kTrailAlpha));
    if (view.hasOwn) drawOwn(vg, view.own, plot);
}
