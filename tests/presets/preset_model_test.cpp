// The preset list without files: factory presets, the cursor and the category list.
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "presets/preset_manager.h"

namespace {

using Values = std::vector<double>;

// The name, category and eight values expected for one factory preset.
struct FactoryRow {
    const char* name;
    const char* category;
    Values values;
};

// The factory list in the order TavixPresetMgr builds it; Init and Subtle share the same values.
const std::vector<FactoryRow> kFactoryRows = {
    {"Init", "Init", {100, 100, 20, 50, 30, 50, 0, 0}},
    {"Subtle", "Flock", {100, 100, 20, 50, 30, 50, 0, 0}},
    {"Wild", "Flock", {220, 100, 45, 65, 55, 70, 0, 0}},
    {"Spectral Only", "Tonal", {100, 100, 0, 60, 0, 50, 0, 0}},
    {"Spatial Only", "Spatial", {100, 0, 0, 0, 60, 50, 0, 0}},
};

// Even with an empty list and the cursor at 0, GetCurrentName answers "Init".
TEST(PresetModel, ConstructedEmpty) {
    tx::TavixPresetMgr mgr;
    EXPECT_TRUE(mgr.presets.empty());
    EXPECT_EQ(mgr.current, 0);
    EXPECT_EQ(mgr.factoryCount, 0);
    EXPECT_FALSE(mgr.modified.load());
    EXPECT_STREQ(mgr.productName, "Tavix");
    EXPECT_STREQ(mgr.extension, "txpreset");
    EXPECT_EQ(mgr.paramCount, 8);
    EXPECT_EQ(mgr.paramNames, nullptr);
    EXPECT_STREQ(mgr.GetCurrentName(), "Init");
}

// Pins the count and order of the keys, which are the order of the eight preset values.
TEST(PresetModel, KeyTable) {
    const std::vector<std::string> expected = {"Intensity", "Separation", "Alignment",  "Cohesion",
                                               "PanSpread", "Reactivity", "CrestDrive", "CrestSpread"};
    ASSERT_EQ(std::size(tx::kTxParamNames), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(tx::kTxParamNames[i], expected[i]) << i;
}

TEST(PresetModel, FactoryTable) {
    tx::TavixPresetMgr mgr;
    // A stale user preset shows that LoadFactoryPresets replaces the list instead of appending to
    // it.
    mgr.presets.push_back(tx::Preset{"stale", "User", {1}, false, "x"});
    mgr.LoadFactoryPresets();
    ASSERT_EQ(mgr.presets.size(), kFactoryRows.size());
    EXPECT_EQ(mgr.factoryCount, 5);
    for (std::size_t i = 0; i < kFactoryRows.size(); ++i) {
        SCOPED_TRACE(kFactoryRows[i].name);
        const tx::Preset p = mgr.GetPreset(static_cast<int>(i));
        EXPECT_EQ(p.name, kFactoryRows[i].name);
        EXPECT_EQ(p.category, kFactoryRows[i].category);
        EXPECT_EQ(p.values, kFactoryRows[i].values);
        EXPECT_TRUE(p.isFactory);
        EXPECT_TRUE(p.filePath.empty());
    }
}

// The base class has no factory presets, so its LoadFactoryPresets only clears the list, even of
// entries added with AddFactory.
TEST(PresetModel, BaseLoadFactoryPresetsEmptiesTheList) {
    tx::PresetManager mgr;
    mgr.AddFactory("A", "X", {1, 2});
    mgr.LoadFactoryPresets();
    EXPECT_TRUE(mgr.presets.empty());
}

// AddFactory pads values with zeros up to paramCount (8) and keeps longer lists whole. It marks
// the preset as factory but leaves factoryCount unchanged.
TEST(PresetModel, AddFactoryPadsButNeverShortens) {
    tx::PresetManager mgr;
    mgr.AddFactory("Six", "C", {1, 2, 3, 4, 5, 6});
    mgr.AddFactory("Nine", "C", {1, 2, 3, 4, 5, 6, 7, 8, 9});
    mgr.AddFactory("None", "C", {});
    EXPECT_EQ(mgr.presets[0].values, (Values{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(mgr.presets[1].values, (Values{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(mgr.presets[2].values, Values(8, 0.0));
    EXPECT_TRUE(mgr.presets[0].isFactory);
    EXPECT_EQ(mgr.factoryCount, 0); // left to the caller
}

TEST(PresetModel, GetPresetOutsideTheListIsEmpty) {
    tx::TavixPresetMgr mgr;
    mgr.LoadFactoryPresets();
    // One before the list, one past its end and far beyond all give a default preset.
    for (int index : {-1, 5, 1000}) {
        const tx::Preset p = mgr.GetPreset(index);
        EXPECT_TRUE(p.name.empty() && p.category.empty() && p.values.empty() && !p.isFactory) << index;
    }
    // The returned preset is checked to stay intact after the list entry is changed and the list
    // is shrunk.
    const tx::Preset wild = mgr.GetPreset(2);
    mgr.presets[2].values[0] = 1;
    mgr.presets.resize(1);
    EXPECT_EQ(wild.name, "Wild");
    EXPECT_EQ(wild.values[0], 220);
}

// An out-of-range cursor is not corrected: GetCurrentIndex still reports 5, so GetPreset on it is
// empty while the name falls back to "Init".
TEST(PresetModel, CurrentNameFallsBackToInit) {
    tx::TavixPresetMgr mgr;
    mgr.LoadFactoryPresets();
    mgr.current = 3;
    EXPECT_STREQ(mgr.GetCurrentName(), "Spectral Only");
    mgr.current = 5;
    EXPECT_STREQ(mgr.GetCurrentName(), "Init");
    EXPECT_TRUE(mgr.GetPreset(mgr.GetCurrentIndex()).name.empty());
}

enum class Op { Prev, Next, Set };

struct CursorRow {
    const char* what;
    bool factoryList; // false: empty list
    int start;
    Op op;
    int arg;
    int expectCurrent;
    bool expectModified; // modified is true before the operation
};

class PresetCursor : public ::testing::TestWithParam<CursorRow> {};

// Each row starts with modified set, so the expected flag shows whether the operation took effect:
// a move clears it, while an empty list or a rejected index leaves both it and the cursor as they
// were.
TEST_P(PresetCursor, Moves) {
    const CursorRow& row = GetParam();
    tx::TavixPresetMgr mgr;
    if (row.factoryList) mgr.LoadFactoryPresets();
    mgr.current = row.start;
    mgr.modified = true;
    switch (row.op) {
    case Op::Prev:
        mgr.PrevPreset();
        break;
    case Op::Next:
        mgr.NextPreset();
        break;
    case Op::Set:
        mgr.SetCurrentIndex(row.arg);
        break;
    }
    EXPECT_EQ(mgr.GetCurrentIndex(), row.expectCurrent);
    EXPECT_EQ(mgr.modified.load(), row.expectModified);
}

// Prev and Next first bring the cursor into the five-entry list modulo its size, then wrap. For
// example, 12 gives 2, so Next gives 3 and Prev gives 1; INT_MAX also gives 2. Setting an index
// outside the list is rejected, but setting the same index still counts as a move.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetCursor,
    ::testing::Values(CursorRow{"prev wraps from 0", true, 0, Op::Prev, 0, 4, false},
                      CursorRow{"next wraps from last", true, 4, Op::Next, 0, 0, false},
                      CursorRow{"next inside", true, 2, Op::Next, 0, 3, false},
                      CursorRow{"prev inside", true, 2, Op::Prev, 0, 1, false},
                      CursorRow{"next from end", true, 5, Op::Next, 0, 1, false},
                      CursorRow{"prev from end", true, 5, Op::Prev, 0, 4, false},
                      CursorRow{"next far beyond", true, 12, Op::Next, 0, 3, false},
                      CursorRow{"prev far beyond", true, 12, Op::Prev, 0, 1, false},
                      CursorRow{"prev at int max", true, 2147483647, Op::Prev, 0, 1, false},
                      CursorRow{"next on empty", false, 0, Op::Next, 0, 0, true},
                      CursorRow{"prev on empty", false, 0, Op::Prev, 0, 0, true},
                      CursorRow{"next on empty keeps index", false, 3, Op::Next, 0, 3, true},
                      CursorRow{"set inside", true, 1, Op::Set, 3, 3, false},
                      CursorRow{"set last", true, 1, Op::Set, 4, 4, false},
                      CursorRow{"set same", true, 1, Op::Set, 1, 1, false},
                      CursorRow{"set negative", true, 1, Op::Set, -1, 1, true},
                      CursorRow{"set size", true, 1, Op::Set, 5, 1, true},
                      CursorRow{"set on empty", false, 0, Op::Set, 0, 0, true}),
    [](const ::testing::TestParamInfo<CursorRow>& row) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so
        // everything else becomes '_'.
        std::string name = row.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

using Categories = std::vector<std::pair<std::string, std::vector<int>>>;

// Flattens BuildCategoryList into name and index pairs so whole lists compare with one EXPECT_EQ.
Categories categoriesOf(const tx::PresetManager& mgr) {
    Categories out;
    for (const auto& info : mgr.BuildCategoryList())
        out.emplace_back(info.name, info.presetIndices);
    return out;
}

TEST(PresetCategories, EmptyList) {
    tx::PresetManager mgr;
    EXPECT_TRUE(mgr.BuildCategoryList().empty());
}

// Categories appear in order of first use, and each one lists its presets' indices in list order.
TEST(PresetCategories, FactoryOrder) {
    tx::TavixPresetMgr mgr;
    mgr.LoadFactoryPresets();
    EXPECT_EQ(categoriesOf(mgr),
              (Categories{{"Init", {0}}, {"Flock", {1, 2}}, {"Tonal", {3}}, {"Spatial", {4}}}));
}

// The user presets land at indices 5 to 9. "Flock" joins the factory category, while "flock" stays
// separate because matching is case-sensitive. The empty category gets an entry of its own.
TEST(PresetCategories, UserPresetsJoinOrAppend) {
    tx::TavixPresetMgr mgr;
    mgr.LoadFactoryPresets();
    for (const char* category : {"User", "Flock", "", "User", "flock"})
        mgr.presets.push_back(tx::Preset{"p", category, Values(8, 0.0), false, {}});
    EXPECT_EQ(categoriesOf(mgr), (Categories{{"Init", {0}},
                                             {"Flock", {1, 2, 6}},
                                             {"Tonal", {3}},
                                             {"Spatial", {4}},
                                             {"User", {5, 8}},
                                             {"", {7}},
                                             {"flock", {9}}}));
}

} // namespace
