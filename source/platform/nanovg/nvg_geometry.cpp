/*
 * Builds triangle meshes for the vector back end: convex fills with an antialiasing fringe, fan
 * triangles for counting windings in the stencil buffer, bounding quads to cover them, and stroke
 * bands made of three-vertex rows. Every function appends to the caller's Mesh and takes vertex
 * indices from its current size, so several shapes share one buffer. Those indices stay correct
 * only while vertices are appended and never removed between calls. joinAt chooses between a miter
 * and a bevel, and both addStrokeContour and closedStrokeIsSimple call it, so the simplicity test
 * sees the offsets the stroke gets.
 */
#include "platform/nanovg/nvg_geometry.h"

#include <algorithm>
#include <cmath>

namespace nvg {

namespace {

struct Vec {
    float x, y;
};

Vec sub(Point a, Point b) {
    return {a.x - b.x, a.y - b.y};
}

// Unit vector of v and its length (a zero vector stays zero).
Vec normalize(Vec v, float& len) {
    len = std::sqrt(v.x * v.x + v.y * v.y);
    // The threshold keeps repeated points from dividing by nearly zero; a zero direction then
    // gives zero normals.
    if (len > 1e-12f) return {v.x / len, v.y / len};
    return {0, 0};
}

uint32_t push(Mesh& m, float x, float y, float s, float t, Rgba8 c) {
    m.vertices.push_back({x, y, s, t, c.r, c.g, c.b, c.a});
    return static_cast<uint32_t>(m.vertices.size() - 1);
}

void tri(Mesh& m, uint32_t a, uint32_t b, uint32_t c) {
    m.indices.push_back(a);
    m.indices.push_back(b);
    m.indices.push_back(c);
}

// A stroke's join at p1 between the edges from p0 and to p2: the edges' left normals, their mean and
// its squared length, the edges' lengths, and whether the join is bevelled (a turn too sharp for a
// miter within the limit, or a miter longer than the shorter edge).
struct Join {
    Vec n0, n1, dm;
    float dmr2;
    bool bevel;
};

// dm is the mean of the two unit normals, and its length is the cosine of half the turn, so the
// point hw / |dm| along it lies hw from both edges. A straight run gives miter hw, and a right
// angle gives dmr2 0.5 and a miter of 1.41 hw. Callers take dm * hw / dmr2, which is dm's
// direction times hw / |dm|. A reversal makes dm nearly zero and is bevelled at once.
Join joinAt(Point p0, Point p1, Point p2, float hw, float miterLimit) {
    float l0, l1;
    const Vec d0 = normalize(sub(p1, p0), l0);
    const Vec d1 = normalize(sub(p2, p1), l1);
    Join j;
    j.n0 = {-d0.y, d0.x};
    j.n1 = {-d1.y, d1.x};
    j.dm = {(j.n0.x + j.n1.x) * 0.5f, (j.n0.y + j.n1.y) * 0.5f};
    j.dmr2 = j.dm.x * j.dm.x + j.dm.y * j.dm.y;
    j.bevel = j.dmr2 < 1e-6f;
    if (!j.bevel) {
        const float miterLen = hw / std::sqrt(j.dmr2);
        // The second test bevels when the miter point would reach past the end of the shorter
        // edge.
        j.bevel = miterLen > miterLimit * hw || miterLen > std::min(l0, l1) + hw;
    }
    return j;
}

} // namespace

// Shoelace sum in double, with the last point paired with the first. (0,0), (1,0), (1,1), (0,1)
// gives 1, and the reverse order gives -1. Zero or one point gives 0.
float signedArea(const Point* pts, int count) {
    double area = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = pts[i];
        const Point& b = pts[(i + 1) % count];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return static_cast<float>(area * 0.5);
}

bool isConvex(const Point* pts, int count) {
    if (count < 3) return false;
    // Every corner turns the same way, and the edge directions go round once: along a convex outline
    // the sign of dx (and of dy) changes at most twice, along a star polygon more often.
    int sign = 0;
    int xFlips = 0, yFlips = 0;
    int lastX = 0, lastY = 0;
    for (int i = 0; i < count; ++i) {
        const Point& a = pts[(i + count - 1) % count];
        const Point& b = pts[i];
        const Point& c = pts[(i + 1) % count];
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const double cross = ux * vy - uy * vx;
        const double scale = std::fabs(ux) + std::fabs(uy) + std::fabs(vx) + std::fabs(vy);
        // The tolerance scales with the squared edge lengths, so the test does not depend on
        // units. A straight corner that goes forwards does not affect the turn sign.
        if (std::fabs(cross) > 1e-9 * scale * scale) {
            const int s = cross > 0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        } else if (ux * vx + uy * vy < 0) {
            return false; // the outline doubles back on itself
        }
        // Zero components are skipped, so axis-aligned edges are not sign changes. A square gives
        // one x flip and one y flip, since the wrap back to the first edge is not counted. A
        // five-pointed star turns the same way at every corner but winds twice, so its signs
        // change at least three times.
        const int sx = vx > 0 ? 1 : (vx < 0 ? -1 : 0);
        const int sy = vy > 0 ? 1 : (vy < 0 ? -1 : 0);
        if (sx != 0) {
            if (lastX != 0 && sx != lastX) ++xFlips;
            lastX = sx;
        }
        if (sy != 0) {
            if (lastY != 0 && sy != lastY) ++yFlips;
            lastY = sy;
        }
    }
    // sign 0 means every corner was straight, which is a degenerate outline.
    return sign != 0 && xFlips <= 2 && yFlips <= 2;
}

// Each corner gets an inner vertex (s 1) and an outer vertex (s 0), half a fringe either side of
// the outline along dm. The interior fans over the inner vertices, and a quad per edge carries the
// ramp between them.
void addConvexFill(Mesh& mesh, const Point* pts, int count, float fringe, Rgba8 color) {
    if (count < 3) return;
    const auto base = static_cast<uint32_t>(mesh.vertices.size());
    if (fringe <= 0) {
        for (int i = 0; i < count; ++i)
            push(mesh, pts[i].x, pts[i].y, 1, 1, color);
        for (int i = 1; i + 1 < count; ++i)
            tri(mesh, base, base + i, base + i + 1);
        return;
    }
    // Outward normal of an edge d: (dy, -dx) for a positive area, (-dy, dx) for a negative one.
    const float o = signedArea(pts, count) >= 0 ? 1.0f : -1.0f;
    const float half = fringe * 0.5f;
    for (int i = 0; i < count; ++i) {
        const Point& p0 = pts[(i + count - 1) % count];
        const Point& p1 = pts[i];
        const Point& p2 = pts[(i + 1) % count];
        float l0, l1;
        const Vec d0 = normalize(sub(p1, p0), l0);
        const Vec d1 = normalize(sub(p2, p1), l1);
        const Vec n0{o * d0.y, -o * d0.x};
        const Vec n1{o * d1.y, -o * d1.x};
        Vec dm{(n0.x + n1.x) * 0.5f, (n0.y + n1.y) * 0.5f};
        const float dmr2 = dm.x * dm.x + dm.y * dm.y;
        if (dmr2 > 1e-6f) {
            // dm / dmr2 has length 1 / |dm|, which puts the vertex half a fringe from both edges.
            // For a square corner dm grows from 0.71 to 1.41. For turns sharper than about 168
            // degrees, dmr2 < 0.01 and the cap of 100 keeps the spike under ten half-fringes.
            const float scale = std::min(1.0f / dmr2, 100.0f);
            dm.x *= scale, dm.y *= scale;
        }
        push(mesh, p1.x - dm.x * half, p1.y - dm.y * half, 1, 1, color); // inner
        push(mesh, p1.x + dm.x * half, p1.y + dm.y * half, 0, 1, color); // outer
    }
    // Inner vertices sit at even offsets from base.
    for (int i = 1; i + 1 < count; ++i)
        tri(mesh, base, base + 2 * i, base + 2 * (i + 1));
    // The modulo joins the last corner back to the first.
    for (int i = 0; i < count; ++i) {
        const uint32_t in0 = base + 2 * i, out0 = in0 + 1;
        const uint32_t in1 = base + 2 * ((i + 1) % count), out1 = in1 + 1;
        tri(mesh, in0, out0, in1);
        tri(mesh, out0, out1, in1);
    }
}

// Each contour fans from its first point with no inset or ramp, so triangles can overlap and face
// either way; the stencil pass counts front and back faces. Contours under three points are
// skipped.
void addStencilFans(Mesh& mesh, const PathData& path, Rgba8 color) {
    for (const Contour& c : path.contours) {
        if (c.count < 3) continue;
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        for (int i = 0; i < c.count; ++i) {
            const Point& p = path.points[static_cast<size_t>(c.first + i)];
            push(mesh, p.x, p.y, 1, 1, color);
        }
        for (int i = 1; i + 1 < c.count; ++i)
            tri(mesh, base, base + i, base + i + 1);
    }
}

// Absolute triangle areas are summed, so folded triangles still add. The result is at least the
// area the fans touch, which makes it a bound to compare with the bounding rectangle.
double stencilFanArea(const PathData& path) {
    double area = 0.0;
    for (const Contour& c : path.contours) {
        const Point& o = path.points[static_cast<size_t>(c.first)];
        for (int i = 1; i + 1 < c.count; ++i) {
            const Point& p = path.points[static_cast<size_t>(c.first + i)];
            const Point& q = path.points[static_cast<size_t>(c.first + i + 1)];
            area += std::fabs(static_cast<double>(p.x - o.x) * (q.y - o.y) -
                              static_cast<double>(p.y - o.y) * (q.x - o.x)) /
                    2.0;
        }
    }
    return area;
}

bool pathBounds(const PathData& path, float bounds[4]) {
    // A path with no points leaves min above max, so the function returns false.
    float minx = 1e30f, miny = 1e30f, maxx = -1e30f, maxy = -1e30f;
    for (const Contour& c : path.contours) {
        for (int i = 0; i < c.count; ++i) {
            const Point& p = path.points[static_cast<size_t>(c.first + i)];
            minx = std::min(minx, p.x), miny = std::min(miny, p.y);
            maxx = std::max(maxx, p.x), maxy = std::max(maxy, p.y);
        }
    }
    bounds[0] = minx, bounds[1] = miny, bounds[2] = maxx, bounds[3] = maxy;
    return minx <= maxx;
}

void addBoundsQuad(Mesh& mesh, const PathData& path, float margin, Rgba8 color) {
    float b[4];
    if (!pathBounds(path, b)) return;
    const float minx = b[0] - margin, miny = b[1] - margin, maxx = b[2] + margin, maxy = b[3] + margin;
    const uint32_t p0 = push(mesh, minx, miny, 1, 1, color);
    const uint32_t p1 = push(mesh, maxx, miny, 1, 1, color);
    const uint32_t p2 = push(mesh, maxx, maxy, 1, 1, color);
    const uint32_t p3 = push(mesh, minx, maxy, 1, 1, color);
    tri(mesh, p0, p1, p2);
    tri(mesh, p0, p2, p3);
}

namespace {

// Emits one row (left, centre, right) and joins it to the previous row, if any.
struct RowWriter {
    Mesh& mesh;
    Rgba8 color;
    float centerCov;
    uint32_t prev = 0;
    bool hasPrev = false;
    uint32_t first = 0;

    // Rows are left, centre, right at consecutive indices, so a row's first index l gives the
    // others as l + 1 and l + 2, which connect relies on. t is the row's cap coverage. first keeps
    // the first row so a closed contour can join back to it.
    void row(Point p, Vec offset, float t) {
        const uint32_t l = push(mesh, p.x + offset.x, p.y + offset.y, 0, t, color);
        push(mesh, p.x, p.y, centerCov, t, color);
        push(mesh, p.x - offset.x, p.y - offset.y, 0, t, color);
        if (hasPrev) {
            connect(prev, l);
        } else {
            first = l;
        }
        prev = l;
        hasPrev = true;
    }

    // Two quads between consecutive rows, left to centre and centre to right.
    void connect(uint32_t a, uint32_t b) {
        tri(mesh, a, a + 1, b);
        tri(mesh, a + 1, b + 1, b);
        tri(mesh, a + 1, a + 2, b + 1);
        tri(mesh, a + 2, b + 2, b + 1);
    }
};

} // namespace

// Rejects shapes that are not convex and any bevel. For each edge, the difference of the end
// offsets along the edge is how far one side of the band shifts against the other; if that reaches
// the edge length, a side runs backwards and overlaps. With a 10-unit square and half width 1 the
// difference is 2; half width 5 gives 10 and fails.
bool closedStrokeIsSimple(const Point* pts, int count, const StrokeParams& params) {
    if (count < 3 || !isConvex(pts, count)) return false;
    const float hw = params.halfWidth;
    // The offset of join i as addStrokeContour makes it; false for a bevel.
    auto offsetAt = [&](int i, Vec& out) {
        const Join j = joinAt(pts[(i + count - 1) % count], pts[i], pts[(i + 1) % count], hw, params.miterLimit);
        if (j.bevel) return false;
        out = {j.dm.x / j.dmr2 * hw, j.dm.y / j.dmr2 * hw};
        return true;
    };
    Vec first{}, previous{};
    if (!offsetAt(0, first)) return false;
    previous = first;
    // Every edge of the band on either side still runs forwards.
    for (int i = 1; i <= count; ++i) {
        Vec current = first;
        if (i < count && !offsetAt(i, current)) return false;
        float length;
        const Vec d = normalize(sub(pts[i % count], pts[i - 1]), length);
        if (!(length > std::fabs((current.x - previous.x) * d.x + (current.y - previous.y) * d.y))) return false;
        previous = current;
    }
    return true;
}

// A closed contour needs three points, so two become an open segment. Each point gives one mitred
// row, or two rows on the edges' normals for a bevel, with connect filling the wedge between them.
void addStrokeContour(Mesh& mesh, const Point* pts, int count, bool closed, const StrokeParams& params,
                      Rgba8 color) {
    if (count < 2) return;
    if (closed && count < 3) closed = false;
    const float hw = params.halfWidth;
    RowWriter w{mesh, color, params.centerCov};

    auto normalOf = [](Vec d) { return Vec{-d.y, d.x}; };

    // Open ends: butt caps, with the antialiasing ramp of the cap centred on the end point.
    auto cap = [&](Point p, Vec dir, float segLen, bool start) {
        const Vec n = normalOf(dir);
        const Vec off{n.x * hw, n.y * hw};
        if (params.capExtent <= 0) {
            w.row(p, off, 1);
            return;
        }
        const float outer = params.capExtent;
        const float inner = std::min(params.capExtent, segLen * 0.5f);
        // The start cap extends backwards along dir, and the end cap forwards.
        const float sgn = start ? 1.0f : -1.0f;
        const Point po{p.x - dir.x * outer * sgn, p.y - dir.y * outer * sgn};
        const Point pi{p.x + dir.x * inner * sgn, p.y + dir.y * inner * sgn};
        if (start) {
            w.row(po, off, 0);
            w.row(pi, off, 1);
        } else {
            w.row(pi, off, 1);
            w.row(po, off, 0);
        }
    };

    auto join = [&](int i) {
        const Point& p1 = pts[i];
        const Join j = joinAt(pts[(i + count - 1) % count], p1, pts[(i + 1) % count], hw, params.miterLimit);
        if (j.bevel) {
            w.row(p1, {j.n0.x * hw, j.n0.y * hw}, 1);
            w.row(p1, {j.n1.x * hw, j.n1.y * hw}, 1);
        } else {
            w.row(p1, {j.dm.x / j.dmr2 * hw, j.dm.y / j.dmr2 * hw}, 1);
        }
    };

    if (closed) {
        for (int i = 0; i < count; ++i)
            join(i);
        // Joins the last row to the first so the band has no gap at point 0.
        w.connect(w.prev, w.first);
        return;
    }
    float len0, lenN;
    const Vec dStart = normalize(sub(pts[1], pts[0]), len0);
    const Vec dEnd = normalize(sub(pts[count - 1], pts[count - 2]), lenN);
    cap(pts[0], dStart, len0, true);
    // An open contour gets joins only at interior points, so the wrapping indices in join never
    // reach past an end.
    for (int i = 1; i + 1 < count; ++i)
        join(i);
    cap(pts[count - 1], dEnd, lenN, false);
}

} // namespace nvg
