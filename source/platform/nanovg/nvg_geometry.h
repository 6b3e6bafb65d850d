// Triangles for fills and strokes, with a per-vertex coverage pair (s, t) for antialiasing: the
// fragment's coverage is clamp(s, 0, 1) * clamp(t, 0, 1), linearly interpolated across each triangle.
// s falls to 0 across an edge ramp one fringe wide; t falls to 0 across the end cap of an open stroke.
#pragma once

#include "platform/nanovg/nvg_backend.h"

#include <cstdint>
#include <vector>

namespace nvg {

struct Vertex {
    float x, y;
    float s, t;
    uint8_t r, g, b, a; // straight (not premultiplied) colour
};
static_assert(sizeof(Vertex) == 20);

struct Rgba8 {
    uint8_t r, g, b, a;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
};

struct StrokeParams {
    float halfWidth;  // distance from the centre line to the outer edge of the geometry
    float centerCov;  // s at the centre line (the edges have s = 0)
    float capExtent;  // how far the geometry runs past an open end (0 without antialiasing)
    float miterLimit; // longest miter, as a multiple of the half width, before a bevel is used
};

// True when the contour is a convex polygon (consistent turns, one turn around in total).
bool isConvex(const Point* pts, int count);

// Signed area (shoelace formula), positive for one orientation and negative for the other.
float signedArea(const Point* pts, int count);

// A convex polygon: inner polygon of full coverage inset by half a fringe and a ramp of one fringe
// around it (fringe 0: the plain polygon).
void addConvexFill(Mesh& mesh, const Point* pts, int count, float fringe, Rgba8 color);

// Fans of every contour, for counting windings in the stencil buffer.
void addStencilFans(Mesh& mesh, const PathData& path, Rgba8 color);
// The area those fans cover, every triangle counted once however they overlap.
double stencilFanArea(const PathData& path);

// The bounds of the path as minx, miny, maxx, maxy; false for a path without points.
bool pathBounds(const PathData& path, float bounds[4]);
// A rectangle over the bounds of the path, grown by margin.
void addBoundsQuad(Mesh& mesh, const PathData& path, float margin, Rgba8 color);

// Stroke geometry of one contour; rows of three vertices (left edge, centre, right edge).
void addStrokeContour(Mesh& mesh, const Point* pts, int count, bool closed, const StrokeParams& params,
                      Rgba8 color);

// Whether the stroke geometry of a closed contour covers no point twice: a convex contour whose joins
// are all mitred and whose band keeps every edge on both of its sides (a circle's or a rounded
// rectangle's outline, narrower than the shape). Such a stroke looks the same drawn once as drawn
// through the stencil buffer.
bool closedStrokeIsSimple(const Point* pts, int count, const StrokeParams& params);

} // namespace nvg
