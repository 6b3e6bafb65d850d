// The test that chooses between filling a path as one convex polygon (a fan, batched with its
// neighbours) and counting its windings in the stencil buffer. A wrong "convex" answer fills a concave
// or self-intersecting path with a fan, which covers the wrong pixels.
#include "platform/nanovg/nvg_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<nvg::Point> regularStar(int points, int step, float radius) {
    std::vector<nvg::Point> out;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i * step) / points;
        out.push_back({static_cast<float>(radius * std::cos(a)), static_cast<float>(radius * std::sin(a))});
    }
    return out;
}

TEST(Geometry, ConvexityOfOutlines) {
    struct Case {
        const char* name;
        std::vector<nvg::Point> pts;
        bool convex;
    };
    const Case cases[] = {
        {"rectangle", {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, true},
        {"rectangle the other way round", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {"triangle", {{0, 0}, {10, 0}, {5, 8}}, true},
        {"rectangle with a point on an edge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
        {"circle", regularStar(64, 1, 50), true},
        {"L shape", {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}, false},
        {"figure eight", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, false},
        {"pentagram (turns one way, goes round twice)", regularStar(5, 2, 50), false},
        {"heptagram", regularStar(7, 3, 50), false},
        {"outline that doubles back", {{0, 0}, {10, 0}, {5, 0}, {5, 5}}, false},
        {"two points", {{0, 0}, {10, 0}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nvg::isConvex(c.pts.data(), static_cast<int>(c.pts.size())), c.convex) << c.name;
    }
}

} // namespace
