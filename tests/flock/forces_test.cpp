#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "flock/forces.h"

using tavix::AgentFeatures;

namespace {

// ---- The proximity pushes: separationPush, panSeparation, crestSpread ----

// A member for the push tables: its position on the axis under test and its activity weight.
struct Member {
    float x;
    float weight;
    bool active = true;
};

struct PushCase {
    const char* name;
    std::vector<Member> members;
    int self;
    float radius;
    float expected;
};

const std::vector<PushCase>& pushCases() {
    static const std::vector<PushCase> cases = {
        {"alone", {{0.0f, 1.0f}}, 0, 1.5f, 0.0f},
        {"empty table", {}, 0, 1.5f, 0.0f},
        {"self inactive", {{0.0f, 1.0f, false}, {0.3f, 1.0f}}, 0, 1.5f, 0.0f},
        {"self weight 0", {{0.0f, 0.0f}, {0.3f, 1.0f}}, 0, 1.5f, 0.0f},
        {"self index past the table", {{0.0f, 1.0f}, {0.3f, 1.0f}}, 2, 1.5f, 0.0f},
        {"self index negative", {{0.0f, 1.0f}, {0.3f, 1.0f}}, -1, 1.5f, 0.0f},
        // d = +0.75, proximity 0.5, sign +.
        {"neighbour half a radius below", {{0.75f, 1.0f}, {0.0f, 1.0f}}, 0, 1.5f, 0.5f},
        {"neighbour half a radius above", {{0.0f, 1.0f}, {0.75f, 1.0f}}, 0, 1.5f, -0.5f},
        {"own weight scales the push", {{0.75f, 0.5f}, {0.0f, 1.0f}}, 0, 1.5f, 0.25f},
        // The neighbour's weight cancels against the total when it is the only one.
        {"neighbour weight alone cancels", {{0.75f, 1.0f}, {0.0f, 0.25f}}, 0, 1.5f, 0.5f},
        {"neighbour exactly at the radius", {{1.5f, 1.0f}, {0.0f, 1.0f}}, 0, 1.5f, 0.0f},
        {"neighbour beyond the radius", {{0.0f, 1.0f}, {-4.0f, 1.0f}}, 0, 1.5f, 0.0f},
        // A far neighbour adds its weight to the total: 0.5 / 2.
        {"far neighbour dilutes", {{0.75f, 1.0f}, {0.0f, 1.0f}, {3.75f, 1.0f}}, 0, 1.5f, 0.25f},
        {"neighbour at the radius dilutes", {{0.75f, 1.0f}, {0.0f, 1.0f}, {2.25f, 1.0f}}, 0, 1.5f, 0.25f},
        // (1 x 0.5 x +1 + 0.5 x 0.8 x -1) / 1.5 = 0.0666...
        {"weighted neighbours on both sides",
         {{0.0f, 1.0f}, {-0.75f, 1.0f}, {0.3f, 0.5f}},
         0,
         1.5f,
         0.1f / 1.5f},
        // Ties: proximity 1; the lower index moves up, the higher one down.
        {"tie, self below the neighbour's index", {{2.0f, 1.0f}, {2.0f, 1.0f}}, 0, 1.5f, 1.0f},
        {"tie, self above the neighbour's index", {{2.0f, 1.0f}, {2.0f, 1.0f}}, 1, 1.5f, -1.0f},
        {"tie with own weight 0.6", {{2.0f, 0.6f}, {2.0f, 1.0f}}, 0, 1.5f, 0.6f},
        {"self in the middle of the table", {{0.0f, 1.0f}, {0.75f, 1.0f}, {5.0f, 1.0f}}, 1, 1.5f, 0.25f},
        // Members of weight 0 or inactive neither push nor dilute.
        {"weight-0 neighbour ignored", {{0.75f, 1.0f}, {0.0f, 1.0f}, {0.7f, 0.0f}}, 0, 1.5f, 0.5f},
        {"inactive neighbour ignored", {{0.75f, 1.0f}, {0.0f, 1.0f}, {0.7f, 1.0f, false}}, 0, 1.5f, 0.5f},
        {"only weight-0 neighbours", {{0.0f, 1.0f}, {0.1f, 0.0f}}, 0, 1.5f, 0.0f},
        // A radius of 0 (or less) acts as a tiny one: only ties push.
        {"radius 0, tie", {{1.0f, 1.0f}, {1.0f, 1.0f}}, 0, 0.0f, 1.0f},
        {"radius 0, apart", {{1.0f, 1.0f}, {1.01f, 1.0f}}, 0, 0.0f, 0.0f},
        {"negative radius, apart", {{1.0f, 1.0f}, {1.01f, 1.0f}}, 0, -2.0f, 0.0f},
    };
    return cases;
}

using PushFn = float (*)(const AgentFeatures*, int, int, float, const float*);

struct Axis {
    const char* name;
    PushFn fn;
    float AgentFeatures::*field;
};

const Axis kAxes[] = {
    {"separationPush", tavix::separationPush, &AgentFeatures::logCentroidFast},
    {"panSeparation", tavix::panSeparation, &AgentFeatures::balance},
    {"crestSpread", tavix::crestSpread, &AgentFeatures::crestDb},
};

// Places the members on `axis` and mirrors them on every other axis of the table, so that a function
// reading the wrong axis gets the opposite sign.
std::vector<AgentFeatures> buildTable(const std::vector<Member>& members, const Axis& axis) {
    std::vector<AgentFeatures> table(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        AgentFeatures& a = table[i];
        a.active = members[i].active;
        a.activityWeight = members[i].weight;
        for (const Axis& other : kAxes)
            a.*(other.field) = -members[i].x;
        a.logCentroidSlow = -members[i].x;
        a.*(axis.field) = members[i].x;
        // Cohesion and alignment weights play no part in the pushes.
        a.cohesionWeight = 1.0f;
        a.alignmentWeight = 1.0f;
    }
    return table;
}

TEST(ProximityPush, TableOfCasesOnEveryAxis) {
    for (const Axis& axis : kAxes) {
        for (const PushCase& c : pushCases()) {
            SCOPED_TRACE(std::string(axis.name) + ": " + c.name);
            const std::vector<AgentFeatures> table = buildTable(c.members, axis);
            const float got =
                axis.fn(table.data(), static_cast<int>(table.size()), c.self, c.radius, nullptr);
            EXPECT_NEAR(got, c.expected, 1e-6f);
        }
    }
}

// Given directions decide the way each neighbour pushes, whatever the sign of the difference; the
// proximity, the weights and the eligibility stay as they are.
TEST(ProximityPush, GivenDirectionsReplaceTheSignOfTheDifference) {
    struct Row {
        const char* name;
        std::vector<Member> members;
        std::vector<float> directions;
        float expected;
    };
    const Row rows[] = {
        // d = +0.75 (proximity 0.5), but the neighbour pushes down.
        {"against the difference", {{0.75f, 1.0f}, {0.0f, 1.0f}}, {0.0f, -1.0f}, -0.5f},
        {"along the difference", {{0.75f, 1.0f}, {0.0f, 1.0f}}, {0.0f, 1.0f}, 0.5f},
        // A tie: the direction, not the index, decides.
        {"tie pushed down", {{2.0f, 1.0f}, {2.0f, 1.0f}}, {0.0f, -1.0f}, -1.0f},
        // A direction on its way between the sides scales the push.
        {"gliding direction", {{2.0f, 1.0f}, {2.0f, 1.0f}}, {0.0f, 0.25f}, 0.25f},
        // (1 x 1 x +1 + 1 x 0.5 x -1) / 3, the far neighbour diluting only.
        {"several neighbours",
         {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.75f, 1.0f}, {9.0f, 1.0f}},
         {0.0f, 1.0f, -1.0f, 1.0f},
         0.5f / 3.0f},
        {"weight-0 neighbour's direction ignored", {{1.0f, 1.0f}, {1.0f, 0.0f}}, {0.0f, -1.0f}, 0.0f},
    };
    for (const Axis& axis : kAxes) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(axis.name) + ": " + row.name);
            const std::vector<AgentFeatures> table = buildTable(row.members, axis);
            const float got =
                axis.fn(table.data(), static_cast<int>(table.size()), 0, 1.5f, row.directions.data());
            EXPECT_NEAR(got, row.expected, 1e-6f);
        }
    }
}

TEST(ProximityPush, ValuesUsedByTheFrameUpdate) {
    // Octaves for separation (radius 1.5), balance units for pan (0.3), dB for crest (6).
    AgentFeatures t[3];
    for (AgentFeatures& a : t) {
        a.active = true;
        a.activityWeight = 1.0f;
    }
    t[0].logCentroidFast = 10.0f;
    t[1].logCentroidFast = 9.7f;  // 0.3 below: proximity 0.8, pushes up
    t[2].logCentroidFast = 11.5f; // 1.5 above: at the radius, dilutes only
    EXPECT_NEAR(tavix::separationPush(t, 3, 0, 1.5f), 0.8f / 2.0f, 1e-5f);

    t[0].balance = 0.1f;
    t[1].balance = 0.25f; // 0.15 to the right: proximity 0.5, pushes left
    t[2].balance = -0.6f; // beyond 0.3
    EXPECT_NEAR(tavix::panSeparation(t, 3, 0, 0.3f), -0.5f / 2.0f, 1e-5f);

    t[0].crestDb = 12.0f;
    t[1].crestDb = 10.5f; // 1.5 dB below: proximity 0.75
    t[2].crestDb = 13.5f; // 1.5 dB above: proximity 0.75, the other way
    EXPECT_NEAR(tavix::crestSpread(t, 3, 0, 6.0f), 0.0f, 1e-6f);
    t[2].crestDb = 20.0f;
    EXPECT_NEAR(tavix::crestSpread(t, 3, 0, 6.0f), 0.75f / 2.0f, 1e-5f);
}

TEST(ProximityPush, PinnedMembersTakeNoPartInPanSeparationOnly) {
    AgentFeatures t[3];
    for (AgentFeatures& a : t) {
        a.active = true;
        a.activityWeight = 1.0f;
    }
    // Self at 0; a pinned neighbour just to the right; an unpinned one 0.15 to the left.
    t[0].balance = 0.0f;
    t[1].balance = 0.03f;
    t[1].panEnabled = false;
    t[2].balance = -0.15f;
    t[0].logCentroidFast = 0.0f;
    t[1].logCentroidFast = 0.3f;
    t[2].logCentroidFast = -0.75f;

    // The pinned member neither pushes nor dilutes: only the left neighbour counts, +0.5.
    EXPECT_NEAR(tavix::panSeparation(t, 3, 0, 0.3f), 0.5f, 1e-6f);
    // A pinned member feels no pan push at all.
    EXPECT_EQ(tavix::panSeparation(t, 3, 1, 0.3f), 0.0f);
    t[0].panEnabled = false;
    EXPECT_EQ(tavix::panSeparation(t, 3, 0, 0.3f), 0.0f);
    // Separation ignores Pin Center: (0.8 x -1 + 0.5 x +1) / 2.
    EXPECT_NEAR(tavix::separationPush(t, 3, 0, 1.5f), (-0.8f + 0.5f) / 2.0f, 1e-6f);
}

// ---- cohesionPull ----

struct Slow {
    float logCentroidSlow;
    float weight;
    bool active = true;
};

struct CohesionCase {
    const char* name;
    std::vector<Slow> members;
    int self;
    float scale;
    float radius;
    float expected;
};

TEST(CohesionPull, TableOfCases) {
    const CohesionCase cases[] = {
        {"alone", {{10.3f, 1.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"alone with weight 0", {{10.3f, 0.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"empty table", {}, 0, 1.0f, 0.8f, 0.0f},
        {"self inactive", {{10.0f, 1.0f, false}, {10.5f, 1.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"self index past the table", {{10.0f, 1.0f}, {10.5f, 1.0f}}, 2, 1.0f, 0.8f, 0.0f},
        // Mean 0.6 octaves above: within the radius, the full distance.
        {"neighbour 1.2 octaves above", {{10.0f, 1.0f}, {11.2f, 1.0f}}, 0, 1.0f, 0.8f, 0.6f},
        {"neighbour 1.2 octaves below", {{10.0f, 1.0f}, {8.8f, 1.0f}}, 0, 1.0f, 0.8f, -0.6f},
        // d = 1.2: f = 2 - 1.2 / 0.8 = 0.5, so 1.2 x 0.5.
        {"neighbour 2.4 octaves above", {{10.0f, 1.0f}, {12.4f, 1.0f}}, 0, 1.0f, 0.8f, 0.6f},
        {"neighbour 2.4 octaves below", {{10.0f, 1.0f}, {7.6f, 1.0f}}, 0, 1.0f, 0.8f, -0.6f},
        {"mean at twice the radius", {{10.0f, 1.0f}, {13.2f, 1.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"mean beyond twice the radius", {{10.0f, 1.0f}, {14.0f, 1.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"radius 0: no fade", {{10.0f, 1.0f}, {12.4f, 1.0f}}, 0, 1.0f, 0.0f, 1.2f},
        {"negative radius: no fade", {{10.0f, 1.0f}, {14.0f, 1.0f}}, 0, 1.0f, -1.0f, 2.0f},
        {"scale 2 halves the pull", {{10.0f, 1.0f}, {11.2f, 1.0f}}, 0, 2.0f, 0.8f, 0.3f},
        // Mean (10 x 1 + 11.2 x 0.5) / 1.5 = 10.4.
        {"weighted mean", {{10.0f, 1.0f}, {11.2f, 0.5f}}, 0, 1.0f, 0.8f, 0.4f},
        // A member of weight 0 adds nothing to the mean but still feels it.
        {"own weight 0", {{10.0f, 0.0f}, {10.5f, 1.0f}}, 0, 1.0f, 0.8f, 0.5f},
        {"weight-0 neighbour", {{10.0f, 1.0f}, {12.0f, 0.0f}}, 0, 1.0f, 0.8f, 0.0f},
        {"inactive neighbour", {{10.0f, 1.0f}, {12.0f, 1.0f, false}}, 0, 1.0f, 0.8f, 0.0f},
        {"all weights 0", {{10.0f, 0.0f}, {10.5f, 0.0f}}, 0, 1.0f, 0.8f, 0.0f},
        // Mean of 10, 10.5, 11 is 10.5; seen from index 2 that is half an octave down.
        {"self not first", {{10.0f, 1.0f}, {10.5f, 1.0f}, {11.0f, 1.0f}}, 2, 1.0f, 0.8f, -0.5f},
    };
    for (const CohesionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AgentFeatures> table(c.members.size());
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            table[i].active = c.members[i].active;
            table[i].logCentroidSlow = c.members[i].logCentroidSlow;
            table[i].cohesionWeight = c.members[i].weight;
            // The fast centroid and the other weights play no part.
            table[i].logCentroidFast = 5.0f * static_cast<float>(i);
            table[i].alignmentWeight = 1.0f;
            table[i].activityWeight = 1.0f;
        }
        const float got =
            tavix::cohesionPull(table.data(), static_cast<int>(table.size()), c.self, c.scale, c.radius);
        EXPECT_NEAR(got, c.expected, 2e-6f);
    }
}

TEST(CohesionPull, FadesLinearlyBetweenOnceAndTwiceTheRadius) {
    AgentFeatures t[2];
    t[0].active = t[1].active = true;
    t[0].cohesionWeight = t[1].cohesionWeight = 1.0f;
    t[0].logCentroidSlow = 10.0f;
    for (float d : {0.0f, 0.4f, 0.79f, 0.8f, 1.0f, 1.2f, 1.5f, 1.6f, 2.0f}) {
        SCOPED_TRACE(d);
        t[1].logCentroidSlow = 10.0f + 2.0f * d; // the mean lies d above
        const float f = 2.0f - d / 0.8f;
        const float want = d < 0.8f ? d : (f < 0.0f ? 0.0f : d * f);
        EXPECT_NEAR(tavix::cohesionPull(t, 2, 0, 1.0f, 0.8f), want, 2e-6f);
    }
}

// ---- alignmentGainDb ----

struct Level {
    float deviation;
    float weight;
    bool active = true;
};

TEST(AlignmentGainDb, TableOfCases) {
    struct Case {
        const char* name;
        std::vector<Level> members;
        int self;
        float expected;
    };
    const Case cases[] = {
        {"alone", {{3.0f, 1.0f}}, 0, 0.0f},
        {"alone with weight 0.37", {{-7.5f, 0.37f}}, 0, 0.0f},
        {"empty table", {}, 0, 0.0f},
        {"self inactive", {{0.0f, 1.0f, false}, {4.0f, 1.0f}}, 0, 0.0f},
        {"self index past the table", {{0.0f, 1.0f}, {4.0f, 1.0f}}, 5, 0.0f},
        // Mean 2: (2 - 0) x 1.
        {"two equal weights", {{0.0f, 1.0f}, {4.0f, 1.0f}}, 0, 2.0f},
        {"seen from the louder one", {{0.0f, 1.0f}, {4.0f, 1.0f}}, 1, -2.0f},
        // Mean 3 / 1.5 = 2; scaled by the own weight 0.5.
        {"own weight scales", {{0.0f, 0.5f}, {3.0f, 1.0f}}, 0, 1.0f},
        {"own weight 0", {{0.0f, 0.0f}, {3.0f, 1.0f}}, 0, 0.0f},
        {"all weights 0", {{0.0f, 0.0f}, {3.0f, 0.0f}}, 0, 0.0f},
        {"weight-0 neighbour", {{1.0f, 1.0f}, {9.0f, 0.0f}}, 0, 0.0f},
        {"inactive neighbour", {{1.0f, 1.0f}, {9.0f, 1.0f, false}}, 0, 0.0f},
        // Mean (-2 + 4 + 0.5) / 2.5 = 1: (1 - -2) x 1.
        {"three members", {{-2.0f, 1.0f}, {4.0f, 1.0f}, {1.0f, 0.5f}}, 0, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AgentFeatures> table(c.members.size());
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            table[i].active = c.members[i].active;
            table[i].levelDeviation = c.members[i].deviation;
            table[i].alignmentWeight = c.members[i].weight;
            // The other weights play no part.
            table[i].cohesionWeight = 0.5f;
            table[i].activityWeight = 0.0f;
        }
        EXPECT_NEAR(tavix::alignmentGainDb(table.data(), static_cast<int>(table.size()), c.self), c.expected,
                    1e-6f);
    }
}

TEST(Forces, DefaultEntriesAreInactiveAndExertNothing) {
    // A table reset to its defaults, with one live member: every force on it is 0 and the idle entries
    // count for nothing.
    AgentFeatures t[32];
    t[0].active = true;
    t[0].activityWeight = 1.0f;
    t[0].cohesionWeight = 1.0f;
    t[0].alignmentWeight = 1.0f;
    t[0].levelDeviation = 4.0f;
    EXPECT_EQ(tavix::separationPush(t, 32, 0, 1.5f), 0.0f);
    EXPECT_EQ(tavix::panSeparation(t, 32, 0, 0.3f), 0.0f);
    EXPECT_EQ(tavix::crestSpread(t, 32, 0, 6.0f), 0.0f);
    EXPECT_EQ(tavix::cohesionPull(t, 32, 0, 1.0f, 0.8f), 0.0f);
    EXPECT_EQ(tavix::alignmentGainDb(t, 32, 0), 0.0f);
}

} // namespace

// Every member computes its forces with itself at index 0. Two members exactly level on an axis
// must still move apart, not both up: the shared rank (registry slot) decides who goes which way.
TEST(ProximityPushTie, RankMakesTiedMembersMoveApart) {
    struct Row {
        int ownRank, otherRank;
        float expected;
    };
    const Row rows[] = {
        {3, 7, +1.0f},  // lower rank moves up
        {7, 3, -1.0f},  // higher rank moves down
        {-1, 3, +1.0f}, // rank unknown: the table index decides (self 0 before 1)
        {4, 4, +1.0f},  // equal ranks cannot decide either
    };
    for (const Row& row : rows) {
        tavix::AgentFeatures table[2];
        for (auto& a : table) {
            a.active = true;
            a.activityWeight = 1.0f;
            a.balance = 0.0f;
            a.logCentroidFast = 10.0f;
            a.crestDb = 12.0f;
        }
        table[0].rank = row.ownRank;
        table[1].rank = row.otherRank;
        EXPECT_EQ(tavix::panSeparation(table, 2, 0, 0.3f), row.expected)
            << row.ownRank << " vs " << row.otherRank;
        EXPECT_EQ(tavix::separationPush(table, 2, 0, 1.5f), row.expected)
            << row.ownRank << " vs " << row.otherRank;
        EXPECT_EQ(tavix::crestSpread(table, 2, 0, 6.0f), row.expected)
            << row.ownRank << " vs " << row.otherRank;
    }
}
