// The plug-in object: construction, names, parameter routing, link publishing, host programs and the
// hooks the editor calls.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "plugin/plugin_fixture.h"

using tavix::test::PluginTest;

namespace {

// Copies the instance name into a buffer of kInstanceNameSize bytes and returns it as a
// std::string, so the comparisons below see only the bytes up to the first NUL.
std::string nameOf(const Tavix& plug) {
    char name[kInstanceNameSize];
    plug.GetInstanceName(name);
    return name;
}

// Reads the name stored in the registry slot this instance holds. It returns "<no slot>" when the
// shared memory is not open, so a missing slot fails the comparison instead of reading through an
// unmapped registry.
std::string slotName(const Tavix& plug) {
    const tavix::TavixSHM& shm = plug.mEngine.shm;
    if (!shm.isOpen()) return "<no slot>";
    return shm.registry()->slots[shm.slot()].name;
}

using ParamsSetup = PluginTest;

// Checks the twelve parameters by index, then how values are stepped, then the host configuration,
// and finally the state right after construction.
TEST_F(ParamsSetup, ParameterTableAndConfiguration) {
    auto plug = makePlug();
    struct Row {
        const char* name;
        double def, min, max;
        const char* label;
    };
    // Rows are in parameter index order, because the loop compares row i with GetParam(i).
    // Switches have an empty label and the percent parameters have "%".
    const Row rows[kNumParams] = {
        {"Intensity", 100, 0, 300, "%"}, {"Separation", 100, 0, 100, "%"}, {"Alignment", 20, 0, 100, "%"},
        {"Cohesion", 50, 0, 100, "%"},   {"Pan Spread", 30, 0, 100, "%"},  {"Reactivity", 50, 0, 100, "%"},
        {"Pin Center", 0, 0, 1, ""},     {"Link Slot", 0, 0, 4, ""},       {"Bypass", 0, 0, 1, ""},
        {"Link Params", 0, 0, 1, ""},    {"Crest", 0, -100, 100, "%"},     {"Crest Spread", 0, 0, 100, "%"},
    };
    // Asserting the count first stops the loop from reading past rows when the parameter count
    // differs.
    ASSERT_EQ(plug->NParams(), kNumParams);
    for (int i = 0; i < kNumParams; ++i) {
        const iplug::IParam* p = plug->GetParam(i);
        EXPECT_STREQ(p->GetName(), rows[i].name) << i;
        EXPECT_EQ(p->Value(), rows[i].def) << i;
        EXPECT_EQ(p->GetMin(), rows[i].min) << i;
        EXPECT_EQ(p->GetMax(), rows[i].max) << i;
        EXPECT_STREQ(p->GetLabel(), rows[i].label) << i;
    }
    // Continuous doubles keep values between their 0.1 steps; integers and booleans are stepped.
    plug->GetParam(kIntensity)->Set(12.34);
    EXPECT_DOUBLE_EQ(plug->GetParam(kIntensity)->Value(), 12.34);
    // Link Slot is an integer parameter, so 2.6 is rounded to 3 rather than kept as set.
    plug->GetParam(kLinkSlot)->Set(2.6);
    EXPECT_EQ(plug->GetParam(kLinkSlot)->Value(), 3.0);
    // Pin Center and Bypass both span 0..1, yet one is a bool parameter and the other an int.
    EXPECT_EQ(plug->GetParam(kPinCenter)->Type(), iplug::IParam::kTypeBool);
    EXPECT_EQ(plug->GetParam(kBypass)->Type(), iplug::IParam::kTypeInt);
    char text[32];
    // The display text of Link Params at 1.0 is the word "on", not a number.
    plug->GetParam(kLinkParams)->GetDisplay(1.0, false, text, sizeof text);
    EXPECT_STREQ(text, "on");

    const iplug::Config& c = plug->GetConfig();
    EXPECT_EQ(c.nPresets, 4);
    EXPECT_EQ(std::string(c.channelIOStr), "2-2");
    EXPECT_EQ(c.vendorVersion, 0x00010002);
    EXPECT_EQ(c.plugWidth, 960);
    EXPECT_EQ(c.plugHeight, 600);
    // The tail is reported as infinite, and its size as the largest 32-bit int, 2147483647.
    EXPECT_TRUE(plug->GetTailIsInfinite());
    EXPECT_EQ(plug->GetTailSize(), 2147483647);

    // Construction leaves preset 0 selected and not modified, factory presets loaded.
    EXPECT_EQ(plug->mPresetMgr.current, 0);
    EXPECT_FALSE(plug->mPresetMgr.modified.load());
    EXPECT_EQ(plug->mPresetMgr.factoryCount, 5);
    EXPECT_FALSE(plug->mPrepared);
}

TEST_F(ParamsSetup, InstancesAreNumberedInOrderOfConstructionNeverReused) {
    // The counter is read before constructing, so the expected numbers hold however many instances
    // earlier tests made. Each construction adds one.
    const int base = Tavix::sInstanceCounter.load();
    auto first = makePlug();
    auto second = makePlug();
    EXPECT_EQ(nameOf(*first), "Tavix #" + std::to_string(base + 1));
    EXPECT_EQ(nameOf(*second), "Tavix #" + std::to_string(base + 2));
    // The automatic name is copied into the registry slot the instance claims.
    EXPECT_EQ(slotName(*second), nameOf(*second)) << "the name reaches the registry slot";
    // Destroying the first instance does not free its number: the next one takes base + 3, not
    // base + 1.
    first.reset();
    auto third = makePlug();
    EXPECT_EQ(nameOf(*third), "Tavix #" + std::to_string(base + 3));
    // An automatic name does not count as a custom one.
    EXPECT_FALSE(third->HasCustomName());
}

TEST_F(ParamsSetup, InstanceWithoutRegistryKeepsItsNameAndProcesses) {
    // The fixture's segment is removed, and the registry is pointed at a name no shared-memory
    // object can have, so opening fails during construction.
    mRegistry.removeSegment();
    // A name no system takes for a shared-memory object (slashes within it on Linux, backslashes on
    // Windows).
    tavix::setRegistryEnvironmentForTesting("/bad/name/with\\back\\slashes", &tavix::test::TestRegistry::now);
    auto plug = makePlug();
    EXPECT_FALSE(plug->mEngine.shm.isOpen());
    // rfind at position 0 returns 0 only when the name starts with "Tavix #": the automatic name
    // is still given without a registry.
    EXPECT_EQ(nameOf(*plug).rfind("Tavix #", 0), 0u);
    std::vector<double> l(512, 0.25), r(512, -0.25), ol(512), orr(512);
    // reset() sets the rate and block size and asserts that ResetProcessing succeeded.
    reset(*plug, 48000, 512);
    run(*plug, l, r, ol, orr);
    EXPECT_TRUE(plug->mPrepared);
    // With constant 0.25 on the left input, the last left output sample must lie within 0.01 of
    // the input, so a block processes without a slot.
    EXPECT_NEAR(ol[511], 0.25, 0.01);
}

using Routing = PluginTest;

// Each row clears the modified flag, sets the parameter, announces it as a host change, and checks
// both the engine field and whether the flag was set.
TEST_F(Routing, EachParameterReachesItsEngineFieldAndTheModifiedFlag) {
    auto plug = makePlug();
    tavix::TavixEngine& e = plug->mEngine;
    struct Row {
        int index;
        double value;
        bool setsModified;
        std::function<bool()> check;
    };
    // Percent parameters reach the engine divided by 100 as floats (250 becomes 2.5). The checks
    // use exact ==, so the expected values are written as the same float products. The six sound
    // parameters and the two crest parameters set the modified flag; Pin Center, Link Slot, Bypass
    // and Link Params do not. Link Params also sets the shared linkParamsFlag to 1.
    const std::vector<Row> rows = {
        {kIntensity, 250.0, true, [&] { return e.intensity == 250.0f * 0.01f; }},
        {kSeparation, 33.3, true, [&] { return e.separation == 33.3f * 0.01f; }},
        {kAlignment, 0.0, true, [&] { return e.alignment == 0.0f; }},
        {kCohesion, 100.0, true, [&] { return e.cohesion == 1.0f; }},
        {kPanSpread, 12.5, true, [&] { return e.panSpread == 0.125f; }},
        {kReactivity, 70.0, true, [&] { return e.reactivity == 70.0f * 0.01f; }},
        {kPinCenter, 1.0, false, [&] { return e.pinCenter.load(); }},
        {kLinkSlot, 3.0, false, [&] { return e.shm.linkSlot.load() == 3u; }},
        {kBypass, 1.0, false, [&] { return e.bypass.load(); }},
        {kLinkParams, 1.0, false, [&] { return e.linkParams.load() && e.shm.linkParamsFlag.load() == 1u; }},
        {kCrest, -40.0, true, [&] { return e.crest == -40.0f * 0.01f; }},
        {kCrestSpread, 80.0, true, [&] { return e.crestSpread == 80.0f * 0.01f; }},
    };
    for (const Row& row : rows) {
        plug->mPresetMgr.modified = false;
        plug->GetParam(row.index)->Set(row.value);
        plug->OnParamChange(row.index, iplug::kHost, 0);
        EXPECT_TRUE(row.check()) << "index " << row.index;
        EXPECT_EQ(plug->mPresetMgr.modified.load(), row.setsModified) << "index " << row.index;
    }
    // Indices outside 0..11 are ignored without touching the modified flag; 12 equals kNumParams.
    for (int outside : {-1, 12, 1000}) {
        plug->mPresetMgr.modified = false;
        plug->OnParamChange(outside, iplug::kUI, 0);
        EXPECT_FALSE(plug->mPresetMgr.modified.load()) << outside;
    }
    // Off again.
    plug->GetParam(kLinkParams)->Set(0.0);
    plug->OnParamChange(kLinkParams);
    EXPECT_FALSE(e.linkParams.load());
    EXPECT_EQ(e.shm.linkParamsFlag.load(), 0u);
}

// Each row sets Link Params as the row asks, then measures how much the group's paramsVersion
// rises for one change. It rises by exactly one only for a UI edit of a sound parameter with Link
// Params on. Host, preset-recall and reset sources, and the four switches, publish nothing.
TEST_F(Routing, OnlyEditorEditsOfSoundParametersPublishWithLinkParamsOn) {
    auto plug = makePlug();
    tavix::TavixSHM& shm = plug->mEngine.shm;
    ASSERT_TRUE(shm.isOpen());
    // Group 0 is read because Link Slot is still at its default of 0.
    tavix::LinkGroup& group = shm.registry()->groups[0];
    struct Row {
        iplug::EParamSource source;
        int index;
        bool linkOn;
        bool publishes;
    };
    const Row rows[] = {
        {iplug::kUI, kIntensity, true, true},
        {iplug::kUI, kCrestSpread, true, true},
        {iplug::kUI, kReactivity, false, false},
        {iplug::kHost, kIntensity, true, false},
        {iplug::kPresetRecall, kCohesion, true, false},
        {iplug::kReset, kSeparation, true, false},
        {iplug::kUI, kPinCenter, true, false},
        {iplug::kUI, kLinkSlot, true, false},
        {iplug::kUI, kBypass, true, false},
        {iplug::kUI, kLinkParams, true, false},
    };
    for (const Row& row : rows) {
        plug->GetParam(kLinkParams)->Set(row.linkOn ? 1.0 : 0.0);
        plug->OnParamChange(kLinkParams);
        // The version is taken after the Link Params toggle, so the toggle's own effect is not
        // counted against the row.
        const std::uint64_t before = group.paramsVersion;
        plug->OnParamChange(row.index, row.source, -1);
        EXPECT_EQ(group.paramsVersion - before, row.publishes ? 1u : 0u)
            << "source " << row.source << " index " << row.index << " link " << row.linkOn;
    }
    // The published record carries the eight values / 100 in sound-parameter order.
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    // The value is normalized: 0.75 on -100..100 gives -100 + 0.75 * 200 = 50. It goes through the
    // framework's UI path, so it publishes.
    ASSERT_TRUE(plug->SendParameterValueFromUI(kCrest, 0.75)); // -100..100 -> 50
    tavix::LinkParamsRecord rec;
    // seqGuardedRead returns true only when it reads a whole record.
    ASSERT_TRUE(tavix::seqGuardedRead(group, rec));
    // The eight values are the sound parameters in link order divided by 100, skipping the four
    // switches. Intensity 100 gives 1.0, Separation 1.0, Alignment 0.2, Cohesion 0.5, Pan Spread
    // 0.3, Reactivity 0.5, Crest 50 gives 0.5, and Crest Spread 0.
    const float expected[8] = {1.0f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, 0.5f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(rec.params[i], expected[i]) << i;
}

TEST_F(Routing, HostProgramsSetAllTwelveParameters) {
    auto plug = makePlug();
    struct Row {
        int program;
        const char* name;
        double values[6];
    };
    const Row rows[] = {
        {0, "Subtle", {100, 100, 20, 50, 30, 50}},
        {1, "Wild", {220, 100, 45, 65, 55, 70}},
        {2, "Spectral Only", {100, 100, 0, 60, 0, 50}},
        {3, "Spatial Only", {100, 0, 0, 0, 60, 50}},
    };
    ASSERT_EQ(plug->NPresets(), 4);
    for (const Row& row : rows) {
        // Move everything away first, the program must bring all twelve back.
        for (int i = 0; i < kNumParams; ++i)
            plug->GetParam(i)->SetNormalized(0.9);
        // Every parameter is first moved to 0.9 of its range, including Bypass and the switches,
        // and pushed to the engine. A program that set only some parameters would then leave
        // values behind that the checks below catch.
        plug->pushParamsToEngine();
        // The flag is cleared so that the check at the end shows the program load itself set it.
        plug->mPresetMgr.modified = false;
        EXPECT_STREQ(plug->GetPresetName(row.program), row.name);
        const iplug::IByteChunk* chunk = plug->GetPresetChunk(row.program);
        ASSERT_NE(chunk, nullptr);
        // 96 bytes is twelve 8-byte doubles: the parameters-only form, with no header.
        EXPECT_EQ(chunk->Size(), 96) << "parameters-only form";
        // UnserializeState returns the position after the last byte read, here 96.
        EXPECT_EQ(plug->UnserializeState(*chunk, 0), 96);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(plug->GetParam(i)->Value(), row.values[i]) << row.name << " " << i;
        // The switches and both crest parameters come back as 0, so a program also turns Bypass
        // off and selects Link Slot 0.
        for (int i = 6; i < kNumParams; ++i)
            EXPECT_EQ(plug->GetParam(i)->Value(), 0.0) << row.name << " " << i;
        EXPECT_FLOAT_EQ(plug->mEngine.intensity, static_cast<float>(row.values[0]) * 0.01f);
        EXPECT_FALSE(plug->mEngine.bypass.load());
        EXPECT_TRUE(plug->mPresetMgr.modified.load()) << "every parameter announced";
    }
}

using EditorHooks = PluginTest;

// ConstrainEditorResize returns true when it left the size as given. Otherwise it moves the size
// to the 960:600 ratio inside 480x300..3840x2400. When the width is kept, the height becomes width
// * 600 / 960 rounded to nearest: 1000 gives 625, and 1441 gives 900.625, which rounds to 901.
// That is why 481x301 (300.625) already passes. Sizes below or above the bounds snap to the
// minimum or maximum.
TEST_F(EditorHooks, ConstrainEditorResizeFollowsTheDesignRatio) {
    auto plug = makePlug();
    struct Row {
        int w, h, rw, rh;
        bool unchanged;
    };
    const Row rows[] = {
        {1000, 100, 1000, 625, false},   {960, 600, 960, 600, true}, {300, 900, 480, 300, false},
        {5000, 5000, 3840, 2400, false}, {481, 301, 481, 301, true}, {480, 300, 480, 300, true},
        {3840, 2400, 3840, 2400, true},  {-5, 0, 480, 300, false},   {1441, 0, 1441, 901, false},
    };
    for (const Row& row : rows) {
        // w and h are passed in and get the adjusted size back.
        int w = row.w, h = row.h;
        EXPECT_EQ(plug->ConstrainEditorResize(w, h), row.unchanged) << row.w << "x" << row.h;
        EXPECT_EQ(w, row.rw) << row.w << "x" << row.h;
        EXPECT_EQ(h, row.rh) << row.w << "x" << row.h;
    }
}

TEST_F(EditorHooks, SnapshotAndPresetsUseSoundParameterOrder) {
    auto plug = makePlug();
    double snap[8];
    // The snapshot holds the eight sound parameters in link order, so the two crest defaults come
    // after Reactivity.
    plug->SnapshotSoundParams(snap);
    const double fresh[8] = {100, 100, 20, 50, 30, 50, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(snap[i], fresh[i]) << i;

    tx::Preset p;
    p.name = "hand edited";
    // Values are clamped to each range: 500 becomes Intensity's 300, and -150 becomes Crest's
    // -100. Only the first eight values are applied.
    p.values = {500, 10, 20, 30, 40, 60, -150, 25, 99}; // out of range and one value too many
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);
    // The flag is set beforehand so that its check shows ApplyPreset clears it.
    plug->mPresetMgr.modified = true;
    tavix::LinkGroup& group = plug->mEngine.shm.registry()->groups[0];
    plug->ApplyPreset(p);
    EXPECT_EQ(plug->GetParam(kIntensity)->Value(), 300.0);
    EXPECT_FLOAT_EQ(plug->mEngine.intensity, 3.0f);
    EXPECT_EQ(plug->GetParam(kCrest)->Value(), -100.0);
    EXPECT_EQ(plug->GetParam(kCrestSpread)->Value(), 25.0);
    EXPECT_EQ(plug->GetParam(kPinCenter)->Value(), 0.0) << "the ninth value is ignored";
    EXPECT_FALSE(plug->mPresetMgr.modified.load());
    // A version of exactly 1 shows the preset was published once with Link Params on, not once per
    // value.
    EXPECT_EQ(group.paramsVersion, 1u) << "published with Link Params on";

    // Fewer values leave the later ones; Link Params off publishes nothing; a non-finite value is skipped.
    plug->GetParam(kLinkParams)->Set(0.0);
    plug->OnParamChange(kLinkParams);
    tx::Preset partial;
    // A NaN is skipped, so Separation keeps the 10 from the previous preset. Values missing from a
    // short list also keep their earlier settings.
    partial.values = {50, std::nan("")};
    plug->ApplyPreset(partial);
    EXPECT_EQ(plug->GetParam(kIntensity)->Value(), 50.0);
    EXPECT_EQ(plug->GetParam(kSeparation)->Value(), 10.0);
    EXPECT_EQ(plug->GetParam(kCrestSpread)->Value(), 25.0);
    // With Link Params off the version stays at 1.
    EXPECT_EQ(group.paramsVersion, 1u);

    // A later automation of a sound parameter marks the preset modified again.
    plug->OnParamChange(kCohesion, iplug::kHost, 0);
    EXPECT_TRUE(plug->mPresetMgr.modified.load());
}

// These calls go through the editor's interface. Its parameter edits do not publish on their own;
// the editor publishes by calling PublishLinkParams, or does so inside ApplyPreset.
TEST_F(EditorHooks, TheEditorsEditsPublishOnlyWhenItAsksAndReportALostLock) {
    auto plug = makePlug();
    EditorPlugin& editor = *plug;
    tavix::FlockRegistry& reg = *plug->mEngine.shm.registry();
    tavix::LinkGroup& group = reg.groups[0];
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->OnParamChange(kLinkParams);

    // An edit through the editor's path reaches the parameter and the engine, publishing nothing.
    ASSERT_TRUE(editor.SendParamFromUI(kIntensity, 0.5));
    EXPECT_EQ(plug->GetParam(kIntensity)->Value(), 150.0);
    EXPECT_FLOAT_EQ(plug->mEngine.intensity, 1.5f);
    EXPECT_TRUE(plug->mPresetMgr.modified.load());
    EXPECT_EQ(group.paramsVersion, 0u);
    EXPECT_FALSE(editor.SendParamFromUI(kIntensity, std::nan(""))) << "refused by the framework";
    // The framework's own edit path still publishes.
    ASSERT_TRUE(plug->SendParameterValueFromUI(kCohesion, 0.25));
    EXPECT_EQ(group.paramsVersion, 1u);

    // The editor's publication: true when published or not due, false when the lock was busy.
    EXPECT_TRUE(editor.PublishLinkParams());
    EXPECT_EQ(group.paramsVersion, 2u);
    // Storing 1 in the registry's mutex word makes the lock look taken, so a publication cannot
    // proceed. It is released again after the last call that needs it busy.
    std::atomic_ref<std::uint32_t>(reg.mutex).store(1);
    EXPECT_FALSE(editor.PublishLinkParams());
    tx::Preset preset;
    preset.values = {120, 90, 30, 40, 50, 60, 10, 20};
    // ApplyPreset reports the failed publication with false, but still applies the values.
    EXPECT_FALSE(editor.ApplyPreset(preset));
    EXPECT_EQ(plug->GetParam(kIntensity)->Value(), 120.0) << "applied all the same";
    EXPECT_EQ(group.paramsVersion, 2u);
    plug->GetParam(kLinkParams)->Set(0.0);
    plug->OnParamChange(kLinkParams);
    // With Link Params off nothing is due, so the call reports true even with the lock busy.
    EXPECT_TRUE(editor.PublishLinkParams()) << "nothing due with Link Params off";
    EXPECT_TRUE(editor.ApplyPreset(preset));
    std::atomic_ref<std::uint32_t>(reg.mutex).store(0);

    // Values and limits as the editor reads them.
    EXPECT_DOUBLE_EQ(editor.ParamToNormalized(kCrest, 250.0), 1.0);
    EXPECT_DOUBLE_EQ(editor.ParamToNormalized(kCrest, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(editor.ConstrainParamValue(kIntensity, -3.0), 0.0);
    EXPECT_DOUBLE_EQ(editor.GetParamDefaultNormalized(kSeparation), 1.0);
    // An index past the last parameter reads as 0 rather than failing.
    EXPECT_DOUBLE_EQ(editor.GetParamValue(kNumParams), 0.0);
    plug->mInPeakDb = -6.0f;
    plug->mEngine.displayCrestDb = 9.5f;
    EXPECT_FLOAT_EQ(editor.GetMeters().inPeakDb, -6.0f);
    // Loudness reads -70 on an instance that has not processed.
    EXPECT_FLOAT_EQ(editor.GetMeters().lufs, -70.0f);
    EXPECT_FLOAT_EQ(editor.GetEngineDisplay().crestDb, 9.5f);
    // The saved editor size is stored in mEditorWidth and mEditorHeight.
    editor.SetSavedEditorSize(1200, 750);
    int w = 0, h = 0;
    editor.GetSavedEditorSize(w, h);
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(plug->mEditorHeight.load(), 750);
    // The editor is given the engine's own shared-memory object, not a copy.
    EXPECT_EQ(&editor.GetRegistry(), &plug->mEngine.shm);
}

TEST_F(EditorHooks, RenamingKeepsSixtyThreeCharactersAndThirtyNineInTheSlot) {
    auto plug = makePlug();
    const std::string longName(70, 'x');
    // A 70-byte name keeps 63 bytes as the instance name and 39 in the registry slot. The name
    // then counts as custom.
    plug->SetInstanceName(longName.c_str());
    EXPECT_EQ(nameOf(*plug), std::string(63, 'x'));
    EXPECT_EQ(slotName(*plug), std::string(39, 'x'));
    EXPECT_TRUE(plug->HasCustomName());
    // A null name is ignored, and the previous name stays.
    plug->SetInstanceName(nullptr);
    EXPECT_EQ(nameOf(*plug), std::string(63, 'x'));
    plug->SetInstanceName("Kick");
    EXPECT_EQ(nameOf(*plug), "Kick");
    // "Kick" ends at index 4. Index 5 is also zero, so no 'x' from the longer name is left past
    // the terminator.
    EXPECT_EQ(plug->mInstanceName[5], '\0') << "the rest of the buffer is cleared";
}

TEST_F(EditorHooks, PresetsTellTheHostTheirValuesAndRenamesAskItToSave) {
    auto plug = makePlug();
    // DrainHostNotifications returns how many notifications were queued and empties the queue.
    // This first call discards any left from construction.
    plug->DrainHostNotifications();
    tx::Preset p;
    p.values = {120, 90, 30, 40, 50, 60, NAN, 20};
    plug->ApplyPreset(p);
    // One edit per value applied (a value that is not finite is not applied), then "dirty".
    EXPECT_EQ(plug->DrainHostNotifications(), 7 + 1);
    plug->ApplyPreset(tx::Preset{});
    EXPECT_EQ(plug->DrainHostNotifications(), 1) << "a preset without values: dirty only";

    plug->SetInstanceName("Bass");
    // A rename queues one dirty notification; a null rename queues none.
    EXPECT_EQ(plug->DrainHostNotifications(), 1) << "dirty";
    plug->SetInstanceName(nullptr);
    EXPECT_EQ(plug->DrainHostNotifications(), 0);
}

// Names are UTF-8 and are cut only between characters: at 63 bytes for the name and 39 for the
// slot. For example, 38 'b' plus é plus "cd" is 42 bytes, kept whole as the name. In the slot,
// byte 39 would fall inside é, so only the 38 'b' are kept. 36 'd' plus € is exactly 39 bytes and
// fits in the slot whole. 21 'f' plus seven € is 42 bytes; the slot keeps 21 + 6 * 3 = 39.
TEST_F(EditorHooks, NamesAreCutAtCharacterBoundaries) {
    auto plug = makePlug();
    const std::string e = "\xC3\xA9";        // é, two bytes
    const std::string euro = "\xE2\x82\xAC"; // €, three bytes
    struct Row {
        std::string name, kept, slot;
    };
    const Row rows[] = {
        // 62 + 2 bytes: é would straddle the 63rd byte and goes; 38 + 2 in the slot likewise.
        {std::string(62, 'a') + e, std::string(62, 'a'), std::string(39, 'a')},
        {std::string(61, 'a') + e + "z", std::string(61, 'a') + e, std::string(39, 'a')},
        {std::string(38, 'b') + e + "cd", std::string(38, 'b') + e + "cd", std::string(38, 'b')},
        {std::string(37, 'c') + euro, std::string(37, 'c') + euro, std::string(37, 'c')},
        {std::string(36, 'd') + euro, std::string(36, 'd') + euro, std::string(36, 'd') + euro},
        {std::string(21, 'f') + euro + euro + euro + euro + euro + euro + euro, // 21 + 21 bytes
         std::string(21, 'f') + euro + euro + euro + euro + euro + euro + euro,
         std::string(21, 'f') + euro + euro + euro + euro + euro + euro},
    };
    for (const Row& row : rows) {
        plug->SetInstanceName(row.name.c_str());
        EXPECT_EQ(nameOf(*plug), row.kept) << row.name.size();
        EXPECT_EQ(slotName(*plug), row.slot) << row.name.size();
    }

    // A four-byte character (U+1F3B9) at every position across both cuts: the name keeps the whole
    // characters within 63 bytes, the slot those within 39.
    const std::string keys = "\xF0\x9F\x8E\xB9";
    // Builds the expected cut: lead 'k' bytes followed by as many whole four-byte characters as
    // fit within limit, at most the three in the name. For lead 62 none fit in 63 bytes.
    auto wholeCharacters = [&](std::size_t lead, std::size_t limit) {
        std::string kept(lead, 'k');
        while (kept.size() + keys.size() <= limit && kept.size() < lead + 3 * keys.size())
            kept += keys;
        return kept;
    };
    // Leads 32..62 put the characters across both cuts. For the slot, a lead above 39 is capped at
    // 39, since the slot then holds only 'k' bytes. For lead 36, 36 + 4 exceeds 39, so the slot
    // keeps the 36 'k' bytes.
    for (std::size_t lead = 32; lead <= 62; ++lead) {
        SCOPED_TRACE(lead);
        const std::string name = std::string(lead, 'k') + keys + keys + keys;
        plug->SetInstanceName(name.c_str());
        EXPECT_EQ(nameOf(*plug), wholeCharacters(lead, 63));
        EXPECT_EQ(slotName(*plug), wholeCharacters(std::min<std::size_t>(lead, 39), 39).substr(0, 39));
    }
}

} // namespace
