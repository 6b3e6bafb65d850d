#include <vector>

#include <gtest/gtest.h>

#include "flock/side_memory.h"

using tavix::SideMemory;
using tavix::SideTiming;

namespace {

constexpr float kMargin = 0.1f;
// Glide steps of 0.5 (two frames from one side to the other), no averaging, no settling.
constexpr SideTiming kPlain{0.5f, 1.0f, 1000};

// One neighbour's differences frame by frame and the direction expected after each; the member sits
// in slot 3, the neighbour in `slot`.
struct SideCase {
    const char* name;
    int slot;
    std::vector<float> differences;
    std::vector<float> expected;
    SideTiming timing = kPlain;
};

TEST(SideMemory, KeepsItsSideWithinTheMarginAndGlidesWhenItChanges) {
    const SideCase cases[] = {
        // Level members: the lower slot takes the upper side, the higher slot the lower one, whatever
        // the sign of the noise.
        {"level, own slot lower", 5, {0.01f, -0.04f, 0.03f, -0.09f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"level, own slot higher", 1, {0.01f, -0.04f, 0.03f, 0.09f}, {-1.0f, -1.0f, -1.0f, -1.0f}},
        // A difference beyond the margin at first sight decides by itself.
        {"clearly below at first sight", 1, {-0.11f, 0.02f, 0.09f}, {-1.0f, -1.0f, -1.0f}},
        {"within the margin at first sight", 1, {0.09f, 0.02f}, {-1.0f, -1.0f}},
        {"clearly above at first sight", 5, {0.3f, 0.0f}, {1.0f, 1.0f}},
        // Beyond the margin the other way the side changes, and the direction glides there.
        {"changes side beyond the margin",
         5,
         {0.0f, -0.09f, -0.11f, -0.05f, 0.0f},
         {1.0f, 1.0f, 0.5f, 0.0f, -0.5f}},
        {"and back again",
         5,
         {0.0f, -0.2f, -0.2f, -0.2f, 0.05f, 0.2f},
         {1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f}},
        {"exactly at the margin keeps", 5, {0.0f, -kMargin, -kMargin}, {1.0f, 1.0f, 1.0f}},
        // The side follows the averaged difference (here half of each new one): a single frame beyond
        // the margin does not change it, a lasting difference does.
        {"one frame beyond the margin, averaged",
         5,
         {0.0f, -0.15f, 0.0f, 0.0f},
         {1.0f, 1.0f, 1.0f, 1.0f},
         {1.0f, 0.5f, 1000}},
        {"lasting difference, averaged",
         5,
         {0.0f, -0.15f, -0.15f, -0.15f},
         {1.0f, 1.0f, -1.0f, -1.0f},
         {2.0f, 0.5f, 1000}},
        // A pair that stays level (within half the margin) for settleFrames returns to the slot order.
        {"settles back to the slot order",
         5,
         {-0.3f, -0.04f, -0.04f, -0.04f, 0.0f},
         {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f},
         {2.0f, 1.0f, 3}},
        {"not while between half the margin and the margin",
         5,
         {-0.3f, -0.07f, -0.07f, -0.07f, -0.07f},
         {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f},
         {2.0f, 1.0f, 3}},
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.name);
        SideMemory memory;
        for (std::size_t f = 0; f < c.differences.size(); ++f) {
            EXPECT_EQ(memory.direction(c.slot, 77, 3, c.differences[f], kMargin, c.timing), c.expected[f])
                << "frame " << f;
            memory.forgetUnseen();
        }
    }
}

// Two members computing with mirrored differences take opposite sides at every frame.
TEST(SideMemory, TwoLevelMembersTakeOppositeSides) {
    SideMemory a, b;
    const SideTiming timing{0.1f, 0.2f, 40};
    const float noise[] = {0.02f, -0.03f, 0.0f, 0.05f, -0.08f, 0.01f, 0.12f, -0.12f, 0.09f};
    for (int round = 0; round < 10; ++round) {
        for (float d : noise) {
            EXPECT_EQ(a.direction(6, 200, 2, d, kMargin, timing), 1.0f);
            EXPECT_EQ(b.direction(2, 100, 6, -d, kMargin, timing), -1.0f);
        }
    }
}

TEST(SideMemory, ANewNeighbourOrOneThatLeftStartsAfresh) {
    SideMemory memory;
    // Slot 5 went to the lower side after a clear difference.
    memory.direction(5, 10, 3, -0.5f, kMargin, kPlain);
    memory.forgetUnseen();
    EXPECT_EQ(memory.direction(5, 10, 3, 0.0f, kMargin, kPlain), -1.0f);
    memory.forgetUnseen();
    // Another owner in that slot is a new neighbour: the slot order decides again, at once.
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, kPlain), 1.0f);
    memory.forgetUnseen();
    memory.direction(5, 11, 3, -0.5f, kMargin, kPlain);
    memory.forgetUnseen();
    // A frame without it forgets it.
    memory.forgetUnseen();
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, kPlain), 1.0f);
    memory.forgetUnseen();
    // So does clear().
    memory.direction(5, 11, 3, -0.5f, kMargin, kPlain);
    memory.clear();
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, kPlain), 1.0f);
    // A slot outside the table gets the sign of the difference.
    EXPECT_EQ(memory.direction(-1, 1, 3, -0.01f, kMargin, kPlain), -1.0f);
    EXPECT_EQ(memory.direction(16, 1, 3, 0.0f, kMargin, kPlain), 1.0f);
}

} // namespace
