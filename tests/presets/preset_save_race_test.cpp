// Saving one preset name from several instances at once never leaves a mixed or partial file, and one
// library shared by the editor's work and other readers stays consistent.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/app_data.h"
#include "preset_test_support.h"
#include "presets/preset_format.h"
#include "presets/preset_manager.h"

namespace {

constexpr int kSaves = 150;

// How long a third party waits between its reads. Where a rename cannot replace a file that is open,
// as under Wine, a reader that never lets go of the file would hold every save off: there it reads as
// another instance's scan does, now and then.
#if defined(_WIN32)
constexpr auto kReadPause = std::chrono::milliseconds(10);
#else
constexpr auto kReadPause = std::chrono::milliseconds(0);
#endif

// Values of save number `iteration` by writer `writer`: eight consecutive numbers from a base that
// tells writer and iteration apart, so that any mixture of two saves is detected.
std::vector<double> valuesFor(int writer, int iteration) {
    std::vector<double> values(8);
    for (int i = 0; i < 8; ++i)
        values[i] = writer * 100000.0 + iteration * 10.0 + i;
    return values;
}

bool isWholeSave(const tx::Preset& p) {
    if (p.name != "Race" || p.category != "User" || p.values.size() != 8) return false;
    const double base = p.values[0];
    for (int i = 0; i < 8; ++i)
        if (p.values[i] != base + i) return false;
    const int writer = static_cast<int>(base) / 100000;
    return writer == 1 || writer == 2;
}

TEST(PresetSaveRace, TwoInstancesSaveTheSameName) {
    tavix::test::TempDataHome home;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};

    auto writer = [&](int id, std::atomic<int>& bad) {
        tx::TavixPresetMgr mgr;
        mgr.LoadFactoryPresets();
        mgr.ScanUserPresets(tx::kTxParamNames);
        for (int n = 0; n < kSaves; ++n) {
            const std::vector<double> values = valuesFor(id, n);
            mgr.SaveUserPreset("Race", values.data(), 8, tx::kTxParamNames);
            const tx::Preset current = mgr.GetPreset(mgr.GetCurrentIndex());
            if (!isWholeSave(current) || mgr.presets.size() != 6) ++bad;
        }
    };
    // A third party reads the final file directly all the while.
    auto reader = [&] {
        const std::string path = home.path("Race.txpreset");
        while (!done.load()) {
            std::this_thread::sleep_for(kReadPause);
            std::string text;
            if (!platform::readRegularFile(path, tx::kMaxPresetFileBytes, text)) continue;
            tx::Preset p;
            p.values.assign(8, -1.0);
            ++reads;
            if (!tx::parsePresetFileText(text, tx::kTxParamNames, 8, p) || !isWholeSave(p)) ++badReads;
        }
    };

    std::atomic<int> bad1{0}, bad2{0};
    std::thread observer(reader);
    std::thread w1(writer, 1, std::ref(bad1));
    std::thread w2(writer, 2, std::ref(bad2));
    w1.join();
    w2.join();
    done = true;
    observer.join();

    EXPECT_EQ(bad1.load(), 0);
    EXPECT_EQ(bad2.load(), 0);
    EXPECT_EQ(badReads.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(home.fileNames(), std::vector<std::string>{"Race.txpreset"}); // no temporary file left

    tx::TavixPresetMgr fresh;
    fresh.LoadFactoryPresets();
    fresh.ScanUserPresets(tx::kTxParamNames);
    ASSERT_EQ(fresh.presets.size(), 6u);
    EXPECT_TRUE(isWholeSave(fresh.presets[5]));
}

TEST(PresetSaveRace, TwoInstancesSavingNamesThatShareAFileKeepBoth) {
    // "race/x" and "race:x" both sanitise to the file name "race_x". Two instances (each its own library)
    // save them at the same moment, round after round, into an empty folder: every round ends with both
    // presets there, each in a file of its own.
    tavix::test::TempDataHome home;
    constexpr int kRounds = 100;
    const char* const names[2] = {"race/x", "race:x"};
    std::atomic<int> go{-1};   // the round the savers may start
    std::atomic<int> saved{0}; // saves finished, over all rounds
    std::atomic<int> refused{0};

    auto saver = [&](int id) {
        tx::TavixPresetMgr mgr;
        mgr.LoadFactoryPresets();
        mgr.ScanUserPresets(tx::kTxParamNames);
        for (int r = 0; r < kRounds; ++r) {
            while (go.load() < r)
                std::this_thread::yield();
            const std::vector<double> values = valuesFor(id + 1, r);
            if (!mgr.SaveUserPreset(names[id], values.data(), 8, tx::kTxParamNames)) ++refused;
            saved.fetch_add(1);
        }
    };
    std::thread a(saver, 0), b(saver, 1);
    int lost = 0, strayFiles = 0;
    for (int r = 0; r < kRounds; ++r) {
        go.store(r);
        while (saved.load() < 2 * (r + 1))
            std::this_thread::yield();
        tx::TavixPresetMgr fresh;
        fresh.LoadFactoryPresets();
        fresh.ScanUserPresets(tx::kTxParamNames);
        int found[2] = {0, 0};
        for (const tx::Preset& p : fresh.presets)
            for (int id = 0; id < 2; ++id)
                if (!p.isFactory && p.name == names[id] && p.values == valuesFor(id + 1, r)) ++found[id];
        if (found[0] != 1 || found[1] != 1) ++lost;
        const std::vector<std::string> files = home.fileNames();
        if (files != std::vector<std::string>{"race_x (2).txpreset", "race_x.txpreset"}) ++strayFiles;
        for (const std::string& file : files)
            std::filesystem::remove(home.path(file));
    }
    a.join();
    b.join();
    EXPECT_EQ(lost, 0) << "rounds that lost a preset, of " << kRounds;
    EXPECT_EQ(strayFiles, 0) << "rounds that did not end with the two files, of " << kRounds;
    EXPECT_EQ(refused.load(), 0);
}

TEST(PresetSaveRace, OneLibrarySharedBetweenThreads) {
    tavix::test::TempDataHome home;
    tx::TavixPresetMgr mgr;
    mgr.LoadFactoryPresets();
    mgr.ScanUserPresets(tx::kTxParamNames);
    std::atomic<bool> done{false};

    std::thread saver([&] {
        for (int n = 0; n < 40; ++n) {
            const std::vector<double> values = valuesFor(1, n);
            const char name[3] = {'P', static_cast<char>('0' + n % 7), '\0'};
            mgr.SaveUserPreset(name, values.data(), 8, tx::kTxParamNames);
            if (n % 5 == 4) mgr.DeleteUserPreset(5);
        }
        done = true;
    });
    int steps = 0;
    while (!done.load()) {
        mgr.NextPreset();
        mgr.PrevPreset();
        const auto categories = mgr.BuildCategoryList();
        {
            // The cursor and the preset it points at, read as one (the saver moves both).
            std::lock_guard<std::recursive_mutex> lock(mgr.mutex);
            const tx::Preset p = mgr.GetPreset(mgr.GetCurrentIndex());
            EXPECT_FALSE(p.name.empty());
            const std::string name = mgr.GetCurrentName();
            EXPECT_FALSE(name.empty());
        }
        EXPECT_GE(categories.size(), 4u);
        mgr.modified = true;
        ++steps;
    }
    saver.join();
    EXPECT_GT(steps, 0);
    for (const tx::Preset& p : mgr.presets)
        EXPECT_FALSE(p.name.empty());
}

} // namespace
