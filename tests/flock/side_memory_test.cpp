#include <vector>

#include <gtest/gtest.h>

#include "flock/side_memory.h"

using tavix::SideMemory;

namespace {

constexpr float kMargin = 0.1f;

// One neighbour's differences frame by frame and the direction expected after each; the member sits
// in slot 3, the neighbour in `slot`, with glide steps of 0.5 (two frames from one side to the other).
struct SideCase {
    const char* name;
    int slot;
    std::vector<float> differences;
    std::vector<float> expected;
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
    };
    for (const SideCase& c : cases) {
        SCOPED_TRACE(c.name);
        SideMemory memory;
        for (std::size_t f = 0; f < c.differences.size(); ++f) {
            EXPECT_EQ(memory.direction(c.slot, 77, 3, c.differences[f], kMargin, 0.5f), c.expected[f])
                << "frame " << f;
            memory.forgetUnseen();
        }
    }
}

// Two members computing with mirrored differences take opposite sides at every frame.
TEST(SideMemory, TwoLevelMembersTakeOppositeSides) {
    SideMemory a, b;
    const float noise[] = {0.02f, -0.03f, 0.0f, 0.05f, -0.08f, 0.01f};
    for (float d : noise) {
        const float da = a.direction(6, 200, 2, d, kMargin, 0.1f);
        const float db = b.direction(2, 100, 6, -d, kMargin, 0.1f);
        EXPECT_EQ(da, 1.0f);
        EXPECT_EQ(db, -1.0f);
    }
}

TEST(SideMemory, ANewNeighbourOrOneThatLeftStartsAfresh) {
    SideMemory memory;
    // Slot 5 went to the lower side after a clear difference.
    memory.direction(5, 10, 3, -0.5f, kMargin, 0.5f);
    memory.forgetUnseen();
    EXPECT_EQ(memory.direction(5, 10, 3, 0.0f, kMargin, 0.5f), -1.0f);
    memory.forgetUnseen();
    // Another owner in that slot is a new neighbour: the slot order decides again, at once.
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, 0.5f), 1.0f);
    memory.forgetUnseen();
    memory.direction(5, 11, 3, -0.5f, kMargin, 0.5f);
    memory.forgetUnseen();
    // A frame without it forgets it.
    memory.forgetUnseen();
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, 0.5f), 1.0f);
    memory.forgetUnseen();
    // So does clear().
    memory.direction(5, 11, 3, -0.5f, kMargin, 1.0f);
    memory.clear();
    EXPECT_EQ(memory.direction(5, 11, 3, 0.0f, kMargin, 0.5f), 1.0f);
    // A slot outside the table gets the sign of the difference.
    EXPECT_EQ(memory.direction(-1, 1, 3, -0.01f, kMargin, 0.5f), -1.0f);
    EXPECT_EQ(memory.direction(16, 1, 3, 0.0f, kMargin, 0.5f), 1.0f);
}

} // namespace
