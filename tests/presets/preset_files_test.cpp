// User preset files: folder lookup, reading, scanning, saving and deleting, in a private data folder.
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/os/app_data.h"
#include "preset_test_support.h"
#include "presets/preset_manager.h"

namespace {

using Values = std::vector<double>;
using tavix::test::EnvRestore;
using tavix::test::TempDataHome;

// Default values in key order (Intensity, Separation, Alignment, Cohesion, PanSpread, Reactivity,
// CrestDrive, CrestSpread), as the golden file spells out; the reader rows expect these for every
// key a file leaves out, so a file holding only "name=Solo" yields kInit.
const Values kInit = {100, 100, 20, 50, 30, 50, 0, 0};

// Bytes save("Warm Bus", kInit) must write exactly: a header line, the name, category "User", then
// one key=value line per parameter in key order, with whole numbers written without decimals and
// every line ending in CR LF.
const char* const kWarmBusFile = "# Tavix Preset v1\r\n"
                                 "name=Warm Bus\r\n"
                                 "category=User\r\n"
                                 "Intensity=100\r\n"
                                 "Separation=100\r\n"
                                 "Alignment=20\r\n"
                                 "Cohesion=50\r\n"
                                 "PanSpread=30\r\n"
                                 "Reactivity=50\r\n"
                                 "CrestDrive=0\r\n"
                                 "CrestSpread=0\r\n";

// Names in list order, factory presets first, so a test can compare the whole list, order
// included, in one expectation.
std::vector<std::string> presetNames(const tx::PresetManager& mgr) {
    std::vector<std::string> names;
    for (const tx::Preset& p : mgr.presets)
        names.push_back(p.name);
    return names;
}

// Skips factory presets, so a user preset named like a factory one (such as "Init") is still
// found; gives the first match in list order, or -1 when there is none, which DeleteUserPreset
// treats as an index that changes nothing.
int indexOf(const tx::PresetManager& mgr, const std::string& name) {
    for (std::size_t i = 0; i < mgr.presets.size(); ++i)
        if (mgr.presets[i].name == name && !mgr.presets[i].isFactory) return static_cast<int>(i);
    return -1;
}

// The plug-in's start-up sequence, on a private data folder.
class PresetFiles : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so the private data folder exists before the
    // first scan.
    void SetUp() override { start(mgr); }

    // Factory presets must load before the scan, which appends user presets after them; with five
    // factory presets the first user preset is always index 5, which many tests rely on. The
    // cursor and flag are then reset.
    static void start(tx::TavixPresetMgr& m) {
        m.LoadFactoryPresets();
        m.ScanUserPresets(tx::kTxParamNames);
        m.current = 0;
        m.modified = false;
    }

    // Passes the whole vector's length as the count and the standard key list, so every value gets
    // a key line.
    bool save(const std::string& name, const Values& values) {
        return mgr.SaveUserPreset(name.c_str(), values.data(), static_cast<int>(values.size()),
                                  tx::kTxParamNames);
    }

    TempDataHome home;
    tx::TavixPresetMgr mgr;
};

// ---- folder ----------------------------------------------------------------------------------------

// Linux's folder rules (XDG_DATA_HOME, HOME, the passwd entry); Windows' folder is tested with the
// platform's services.
#if !defined(_WIN32)
class PresetFolderLookup : public ::testing::Test {
protected:
    // Held as members so they outlive every setenv and unsetenv the test makes on these two
    // variables.
    EnvRestore xdg{"XDG_DATA_HOME"};
    EnvRestore homeVar{"HOME"};

    // Expected folder when HOME is unusable: the home directory from the password database plus
    // "/.local/share", or an empty string when the user has no entry.
    static std::string passwdDataFolder() {
        const passwd* entry = ::getpwuid(::getuid());
        return entry != nullptr ? std::string(entry->pw_dir) + "/.local/share" : std::string();
    }
};

TEST_F(PresetFolderLookup, Rules) {
    tx::TavixPresetMgr mgr;
    ::setenv("XDG_DATA_HOME", "/data/xdg/", 1);
    ::setenv("HOME", "/home/someone", 1);
    // An absolute XDG_DATA_HOME wins over HOME, and its trailing slash is not doubled:
    // "/data/xdg/" gives "/data/xdg/VornAudio/Tavix/Presets".
    EXPECT_EQ(mgr.GetPresetFolder(), "/data/xdg/VornAudio/Tavix/Presets");

    ::setenv("XDG_DATA_HOME", "relative/dir", 1);
    // A relative XDG_DATA_HOME is ignored as if unset, falling back to HOME plus "/.local/share".
    EXPECT_EQ(mgr.GetPresetFolder(), "/home/someone/.local/share/VornAudio/Tavix/Presets");

    ::setenv("XDG_DATA_HOME", "", 1);
    ::setenv("HOME", "/home/other/", 1);
    // An empty XDG_DATA_HOME counts as unset too, and HOME's trailing slash is dropped:
    // "/home/other/" gives "/home/other/.local/share".
    EXPECT_EQ(platform::appDataFolder(), "/home/other/.local/share");

    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(platform::appDataFolder(), "/home/other/.local/share");

    const std::string fromPasswd = passwdDataFolder();
    ::setenv("HOME", "not/absolute", 1);
    // A HOME that is not absolute is ignored just like an unset one, leaving the password database
    // as the last source.
    EXPECT_EQ(platform::appDataFolder(), fromPasswd);
    ::unsetenv("HOME");
    EXPECT_EQ(platform::appDataFolder(), fromPasswd);
}
#endif

// With no preset folder the scan keeps only the five factory presets, leaves the cursor where it
// was and does not create the folder; a null key list is accepted.
TEST_F(PresetFiles, NoFolderYet) {
    mgr.current = 2;
    mgr.ScanUserPresets(nullptr);
    EXPECT_EQ(mgr.presets.size(), 5u);
    EXPECT_EQ(mgr.current, 2);
    EXPECT_FALSE(std::filesystem::exists(home.presetFolder()));
}

// ---- reader -----------------------------------------------------------------------------------------

struct ReaderRow {
    // Label shown by SCOPED_TRACE when a row fails.
    const char* what;
    // Exact contents of the file under test.
    std::string bytes;
    // Whether the scan appends a preset; when false the remaining fields are not checked.
    bool loads;
    std::string name;
    std::string category;
    Values values;
};

// Rows show the reader's rules: a non-empty name is required; keys match exactly, with no case
// folding or trimming; values are not trimmed but a number is read from their start ("150 %" gives
// 150); missing keys take kInit; the last duplicate wins; a missing category becomes "User" but an
// empty one stays empty; unparsable or non-finite numbers become 0 while finite out-of-range ones
// such as 1000 are kept; one CR before LF is stripped and a bare CR does not end a line; any
// header line is skipped as a comment.
TEST_F(PresetFiles, ReaderTable) {
    const std::vector<ReaderRow> rows = {
        {"only a name", "name=Solo\n", true, "Solo", "User", kInit},
        {"only a category", "category=Pads\n", false, {}, {}, {}},
        {"empty name", "name=\nIntensity=5\n", false, {}, {}, {}},
        {"empty file", "", false, {}, {}, {}},
        {"equals sign in the value", "name=a=b\n", true, "a=b", "User", kInit},
        {"full file with CR LF",
         "# Tavix Preset v1\r\nname=Full\r\ncategory=User\r\nIntensity=1\r\nSeparation=2\r\nAlignment=3\r\n"
         "Cohesion=4\r\nPanSpread=5\r\nReactivity=6\r\nCrestDrive=-7\r\nCrestSpread=8.5\r\n",
         true, "Full", "User", Values{1, 2, 3, 4, 5, 6, -7, 8.5}},
        {"LF without a final line break", "name=X\nIntensity=7", true, "X", "User",
         Values{7, 100, 20, 50, 30, 50, 0, 0}},
        {"keys in any order", "CrestSpread=9\nIntensity=8\nname=X\n", true, "X", "User",
         Values{8, 100, 20, 50, 30, 50, 0, 9}},
        {"duplicate keys: last wins", "name=First\nSeparation=10\nname=Second\nSeparation=20\n", true,
         "Second", "User", Values{100, 20, 20, 50, 30, 50, 0, 0}},
        {"wrong case, blanks around keys, display name",
         "name=X\nintensity=5\nIntensity =6\n Intensity=7\nCrest=8\nNAME=Y\n", true, "X", "User", kInit},
        {"nothing trimmed from values", "name=X \nIntensity= 150 %\n", true, "X ", "User",
         Values{150, 100, 20, 50, 30, 50, 0, 0}},
        {"comments, empty lines, lines without =",
         "# Tavix Preset v1\n\n#name=Hidden\n   \nnoequals\nname=X\n", true, "X", "User", kInit},
        {"unparsable, out of range and not finite",
         "name=X\nIntensity=nan\nSeparation=inf\nAlignment=-inf\nCohesion=1e999\nPanSpread=abc\nReactivity="
         "1000\n",
         true, "X", "User", Values{0, 0, 0, 0, 0, 1000, 0, 0}},
        {"empty category", "name=X\ncategory=\n", true, "X", "", kInit},
        {"existing category", "name=X\ncategory=Flock\n", true, "X", "Flock", kInit},
        {"one CR stripped", "name=X\r\r\n", true, "X\r", "User", kInit},
        {"bare CR does not end a line", "name=X\rIntensity=5\n", true, "X\rIntensity=5", "User", kInit},
        {"another product's header", "# Other Preset v9\nname=X\nCrestDrive=-40\n", true, "X", "User",
         Values{100, 100, 20, 50, 30, 50, -40, 0}},
    };
    for (const ReaderRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Removing the folder leaves the row's file as the only user preset, so it is always at
        // index 5.
        std::filesystem::remove_all(home.presetFolder());
        home.writeFile("row.txpreset", row.bytes);
        // A fresh manager per row, so nothing from an earlier row's scan can remain.
        tx::TavixPresetMgr m;
        start(m);
        // ASSERT rather than EXPECT, because index 5 is read below and would be out of range if
        // the file had not loaded.
        ASSERT_EQ(m.presets.size(), row.loads ? 6u : 5u);
        if (!row.loads) continue;
        const tx::Preset& p = m.presets[5];
        EXPECT_EQ(p.name, row.name);
        EXPECT_EQ(p.category, row.category);
        EXPECT_EQ(p.values, row.values);
        EXPECT_FALSE(p.isFactory);
        // The preset remembers the file it came from, which delete later relies on.
        EXPECT_EQ(p.filePath, home.path("row.txpreset"));
    }
}

// The reader refuses files over 64 KiB (65536 bytes) or over 4096 lines. "name=Big\n" is 9 bytes:
// the first row is 65536 bytes but 65528 lines, so the line limit rejects it; the second is also
// 65536 bytes in two lines and loads; the third is 65537 bytes. The last two rows count as 4096
// and 4097 lines.
TEST_F(PresetFiles, ReaderBounds) {
    const std::string head = "name=Big\n";
    struct Row {
        const char* what;
        std::string bytes;
        bool loads;
    };
    const std::vector<Row> rows = {
        {"64 KiB of empty lines", head + std::string(64 * 1024 - head.size(), '\n'), false},
        {"64 KiB in long lines", head + "#" + std::string(64 * 1024 - head.size() - 1, 'x'), true},
        {"one byte over 64 KiB", head + "#" + std::string(64 * 1024 - head.size(), 'x'), false},
        {"4096 lines", head + std::string(4095, '\n'), true},
        {"4097 lines", head + std::string(4096, '\n'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        home.writeFile("big.txpreset", row.bytes);
        // The same manager rescans each time and the count stays at 6 rather than growing, so a
        // scan replaces the user part of the list instead of appending to it.
        mgr.ScanUserPresets(nullptr);
        EXPECT_EQ(mgr.presets.size(), row.loads ? 6u : 5u);
    }
}

// ---- scan ------------------------------------------------------------------------------------------

// Names that differ only in case and a FIFO: Linux's file system. Windows' scan has its own test in
// tests/windows.
#if !defined(_WIN32)
TEST_F(PresetFiles, ScanListsOnlyPresetFilesInByteOrder) {
    // Only regular files whose name ends in ".txpreset" load, with the extension matched
    // regardless of case ("Upper.TXPRESET" loads); temporary, backup, dot-less and other files, a
    // folder and a FIFO with the right extension are all left out.
    for (const char* stem : {"b", "\xc3\xa9", "_x", "A b", "B", "a"})
        home.writeFile(std::string(stem) + ".txpreset", std::string("name=") + stem + "\n");
    home.writeFile("Upper.TXPRESET", "name=Upper\n");
    home.writeFile("stale.txpreset.tmp", "name=Temporary\n");
    home.writeFile("x.txpreset.0123456789abcdef.tmp", "name=Temporary\n");
    home.writeFile("backup.txpreset.bak", "name=Backup\n");
    home.writeFile("txpreset", "name=NoDot\n");
    home.writeFile("other.txt", "name=Other\n");
    std::filesystem::create_directories(home.path("folder.txpreset"));
    // The FIFO carries the preset extension, so only its file type keeps it from loading.
    ASSERT_EQ(::mkfifo(home.path("fifo.txpreset").c_str(), 0600), 0);

    // A FIFO must neither block nor load. Should the scan block on it anyway, a watchdog opens the
    // FIFO's other end after a while (long enough for a slow scan on a loaded machine) so that the
    // test fails instead of hanging.
    std::atomic<bool> scanned{false};
    std::atomic<bool> blocked{false};
    // Polls every 10 ms for up to 60 s. If the scan is still running, opening the write end
    // without blocking releases a reader stuck opening the FIFO, and closing it at once gives that
    // reader end of file; with no reader the open fails and nothing happens.
    std::thread watchdog([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!scanned.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (scanned.load()) return;
        blocked = true;
        const int fd = ::open(home.path("fifo.txpreset").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    mgr.ScanUserPresets(nullptr);
    // Set only after the scan returns, so the watchdog sees it at its next poll and exits without
    // touching the FIFO.
    scanned = true;
    // Joined before any check, so the thread never outlives the locals it captures by reference.
    watchdog.join();
    EXPECT_FALSE(blocked.load());
    // User presets follow the byte order of their file names: space and upper case before '_',
    // then lower case, and the UTF-8 "é" (leading byte 0xC3) last.
    EXPECT_EQ(presetNames(mgr),
              (std::vector<std::string>{"Init", "Subtle", "Wild", "Spectral Only", "Spatial Only", "A b", "B",
                                        "Upper", "_x", "a", "b", "\xc3\xa9"}));
}
#endif

TEST_F(PresetFiles, RescanReselectsByName) {
    home.writeFile("m.txpreset", "name=M\n");
    mgr.ScanUserPresets(nullptr);
    // Selects M, the only user preset, at index 5.
    mgr.SetCurrentIndex(5);
    home.writeFile("a.txpreset", "name=A\n");
    mgr.modified = true;
    // "a" now sorts before "m", so M moves to index 6 and the cursor follows it by name.
    mgr.ScanUserPresets(nullptr);
    EXPECT_EQ(mgr.current, 6);
    EXPECT_TRUE(mgr.modified); // a scan never touches the flag

    std::filesystem::remove(home.path("m.txpreset"));
    mgr.current = 6;
    mgr.ScanUserPresets(nullptr); // name gone, index 6 beyond the end of the new list
    EXPECT_EQ(mgr.current, 0);
}

// ---- save ------------------------------------------------------------------------------------------

TEST_F(PresetFiles, SaveWritesGoldenFileAndSelectsIt) {
    mgr.modified = true;
    save("Warm Bus", kInit);
    EXPECT_EQ(home.fileNames(), std::vector<std::string>{"Warm Bus.txpreset"});
    EXPECT_EQ(home.readFile("Warm Bus.txpreset"), kWarmBusFile);
    ASSERT_EQ(mgr.presets.size(), 6u);
    EXPECT_EQ(mgr.current, 5);
    EXPECT_STREQ(mgr.GetCurrentName(), "Warm Bus");
    EXPECT_FALSE(mgr.modified);
    const tx::Preset p = mgr.GetPreset(5);
    EXPECT_EQ(p.category, "User");
    EXPECT_EQ(p.values, kInit);
    EXPECT_FALSE(p.isFactory);
}

TEST_F(PresetFiles, SaveFormatsValuesWithSixDigits) {
    save("Odd", {33.33333, 0.00001, 220, -12.5, 1234567, 0.5, -100, 99.99999});
    EXPECT_EQ(home.readFile("Odd.txpreset"), "# Tavix Preset v1\r\nname=Odd\r\ncategory=User\r\n"
                                             "Intensity=33.3333\r\nSeparation=1e-05\r\nAlignment=220\r\n"
                                             "Cohesion=-12.5\r\nPanSpread=1.23457e+06\r\nReactivity=0.5\r\n"
                                             "CrestDrive=-100\r\nCrestSpread=100\r\n");
}

// A null key skips its value, and the count limits how many values are read: with a count of 3,
// value 2 is dropped for its null key, leaving Intensity=1 and Alignment=3.
TEST_F(PresetFiles, SaveWritesOnlyKeyedValuesUpToTheCount) {
    const char* const keys[8] = {"Intensity", nullptr,      "Alignment",  "Cohesion",
                                 "PanSpread", "Reactivity", "CrestDrive", "CrestSpread"};
    const double values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    mgr.SaveUserPreset("Few", values, 3, keys);
    EXPECT_EQ(home.readFile("Few.txpreset"),
              "# Tavix Preset v1\r\nname=Few\r\ncategory=User\r\nIntensity=1\r\nAlignment=3\r\n");
    mgr.SaveUserPreset("Many", values, 10, tx::kTxParamNames);
    // With a count of 10 against the standard keys, only the first eight values end up in the
    // preset.
    EXPECT_EQ(mgr.GetPreset(mgr.current).values, (Values{1, 2, 3, 4, 5, 6, 7, 8}));
}

// '/', ':' and '?' become '_' in the file name, while the name inside the file and in the list
// keeps them unchanged.
TEST_F(PresetFiles, SaveNameRules) {
    save("a/b:c?", kInit);
    EXPECT_EQ(home.fileNames(), std::vector<std::string>{"a_b_c_.txpreset"});
    EXPECT_NE(home.readFile("a_b_c_.txpreset").find("\r\nname=a/b:c?\r\n"), std::string::npos);
    EXPECT_STREQ(mgr.GetCurrentName(), "a/b:c?");

    const std::string longName(70, 'L');
    save(longName, kInit);
    // The file name is cut to 64 bytes; the full 70-byte name is still stored inside the file.
    EXPECT_TRUE(home.exists(std::string(64, 'L') + ".txpreset"));
    EXPECT_NE(home.readFile(std::string(64, 'L') + ".txpreset").find("name=" + longName + "\r\n"),
              std::string::npos);
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, longName);
}

// A name of control characters only leaves no file name, so the save fails after creating the
// folder, and the list, cursor and flag stay as they were.
TEST_F(PresetFiles, SaveWithoutAFileNameOnlyCreatesTheFolder) {
    mgr.current = 3;
    mgr.modified = true;
    EXPECT_FALSE(save("\x01\x02\x7f", kInit));
    EXPECT_TRUE(std::filesystem::is_directory(home.presetFolder()));
    EXPECT_TRUE(home.fileNames().empty());
    EXPECT_EQ(mgr.presets.size(), 5u);
    EXPECT_EQ(mgr.current, 3);
    EXPECT_TRUE(mgr.modified);
}

// Any null argument fails before anything is touched, the folder included.
TEST_F(PresetFiles, SaveWithNullArgumentsDoesNothing) {
    const double values[8] = {};
    EXPECT_FALSE(mgr.SaveUserPreset(nullptr, values, 8, tx::kTxParamNames));
    EXPECT_FALSE(mgr.SaveUserPreset("X", nullptr, 8, tx::kTxParamNames));
    EXPECT_FALSE(mgr.SaveUserPreset("X", values, 8, nullptr));
    EXPECT_FALSE(std::filesystem::exists(home.presetFolder()));
    EXPECT_EQ(mgr.presets.size(), 5u);
}

// CR and LF are removed from the name both in the file name and in the stored name, so the name
// cannot add a line of its own; Intensity stays 100, not 5.
TEST_F(PresetFiles, LineBreaksInANameStayOutOfTheFile) {
    save("Evil\r\nIntensity=5", kInit);
    const std::string file = home.readFile("EvilIntensity=5.txpreset");
    EXPECT_NE(file.find("\r\nname=EvilIntensity=5\r\ncategory=User\r\nIntensity=100\r\n"), std::string::npos);
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, "EvilIntensity=5");
    EXPECT_EQ(mgr.GetPreset(mgr.current).values, kInit);
}

// Saves go to the file named after the sanitised name, not to the file of the selected preset: the
// older "Warm Bus" in 0old.txpreset, selected here, is left alone, as are the stale temporary file
// and Keep.
TEST_F(PresetFiles, OverwriteKeepsOtherFilesUntouched) {
    const std::string keep = "name=Keep\r\nIntensity=12\r\n";
    const std::string stale = "partial";
    home.writeFile("Keep.txpreset", keep);
    home.writeFile("Warm Bus.txpreset.tmp", stale);
    home.writeFile("0old.txpreset", "name=Warm Bus\nIntensity=1\n"); // same name, listed first
    mgr.ScanUserPresets(nullptr);
    mgr.SetCurrentIndex(indexOf(mgr, "Warm Bus"));

    save("Warm Bus", {1, 2, 3, 4, 5, 6, 7, 8});
    save("Warm Bus", {8, 7, 6, 5, 4, 3, 2, 1});

    // Still four files after two saves, so the second save replaced the first one's file in place.
    EXPECT_EQ(home.fileNames(), (std::vector<std::string>{"0old.txpreset", "Keep.txpreset",
                                                          "Warm Bus.txpreset", "Warm Bus.txpreset.tmp"}));
    EXPECT_EQ(home.readFile("Keep.txpreset"), keep);
    EXPECT_EQ(home.readFile("Warm Bus.txpreset.tmp"), stale);
    EXPECT_EQ(home.readFile("0old.txpreset"), "name=Warm Bus\nIntensity=1\n");
    EXPECT_EQ(presetNames(mgr), (std::vector<std::string>{"Init", "Subtle", "Wild", "Spectral Only",
                                                          "Spatial Only", "Warm Bus", "Keep", "Warm Bus"}));
    // The saved preset is current, not the older one of the same name.
    const tx::Preset p = mgr.GetPreset(mgr.current);
    EXPECT_EQ(p.filePath, home.path("Warm Bus.txpreset"));
    EXPECT_EQ(p.values, (Values{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_FALSE(mgr.modified);
}

// Names that sanitise to the same file name get numbered files: the second "Warm_Bus (2)", the
// third "Warm_Bus (3)".
TEST_F(PresetFiles, NamesThatSanitiseAlikeKeepFilesOfTheirOwn) {
    save("Warm/Bus", {1, 1, 1, 1, 1, 1, 1, 1});
    save("Warm:Bus", {2, 2, 2, 2, 2, 2, 2, 2});
    save("Warm?Bus", {3, 3, 3, 3, 3, 3, 3, 3});
    EXPECT_EQ(home.fileNames(), (std::vector<std::string>{"Warm_Bus (2).txpreset", "Warm_Bus (3).txpreset",
                                                          "Warm_Bus.txpreset"}));
    EXPECT_NE(home.readFile("Warm_Bus.txpreset").find("name=Warm/Bus\r\n"), std::string::npos);
    EXPECT_NE(home.readFile("Warm_Bus (2).txpreset").find("name=Warm:Bus\r\n"), std::string::npos);
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, "Warm?Bus");
    EXPECT_FALSE(mgr.modified);

    // Saving one of them again replaces its own file, wherever it is.
    save("Warm:Bus", {4, 4, 4, 4, 4, 4, 4, 4});
    EXPECT_EQ(home.fileNames().size(), 3u);
    EXPECT_NE(home.readFile("Warm_Bus (2).txpreset").find("Intensity=4\r\n"), std::string::npos);
    EXPECT_NE(home.readFile("Warm_Bus.txpreset").find("Intensity=1\r\n"), std::string::npos);
    // Eight values, each 4.
    EXPECT_EQ(mgr.GetPreset(mgr.current).values, Values(8, 4.0));
    for (const char* name : {"Warm/Bus", "Warm:Bus", "Warm?Bus"})
        EXPECT_GE(indexOf(mgr, name), 5) << name;
    EXPECT_EQ(mgr.presets.size(), 8u);

    // Deleting one leaves the others and their files.
    mgr.DeleteUserPreset(indexOf(mgr, "Warm/Bus"));
    EXPECT_FALSE(home.exists("Warm_Bus.txpreset"));
    EXPECT_TRUE(home.exists("Warm_Bus (2).txpreset"));
    EXPECT_EQ(indexOf(mgr, "Warm/Bus"), -1);
}

// The cut never splits a UTF-8 character: 62 bytes plus a four-byte character is 66 bytes, so the
// stem stops at 62. For the second name, 62 plus " (2)" would be 66, so the stem is cut to 60 and
// the name fills exactly 64 bytes.
TEST_F(PresetFiles, NamesThatShareTheirFirst64BytesKeepFilesOfTheirOwn) {
    // 62 bytes, then a four-byte character: the file name stops before it.
    const std::string stem = std::string(62, 'n');
    const std::string first = stem + "\xf0\x9f\x8e\xb9 one";
    const std::string second = stem + "\xf0\x9f\x8e\xb9 two";
    save(first, kInit);
    save(second, {5, 5, 5, 5, 5, 5, 5, 5});
    // The numbered name is cut on a character boundary too, so that " (2)" fits in 64 bytes.
    EXPECT_EQ(home.fileNames(),
              (std::vector<std::string>{std::string(60, 'n') + " (2).txpreset", stem + ".txpreset"}));
    EXPECT_NE(home.readFile(stem + ".txpreset").find("name=" + first + "\r\n"), std::string::npos);
    EXPECT_EQ(mgr.GetPreset(indexOf(mgr, first)).values, kInit);
    EXPECT_EQ(mgr.GetPreset(indexOf(mgr, second)).values, Values(8, 5.0));
}

// A file that does not load as a preset is never replaced; the save moves on to the next numbered
// name and still succeeds.
TEST_F(PresetFiles, AFileThatHoldsNoPresetIsNotOverwritten) {
    home.writeFile("Notes.txpreset", "my notes, not a preset\n");
    EXPECT_TRUE(save("Notes", kInit));
    EXPECT_EQ(home.readFile("Notes.txpreset"), "my notes, not a preset\n");
    EXPECT_TRUE(home.exists("Notes (2).txpreset"));
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, "Notes");
}

TEST_F(PresetFiles, ASaveIsRefusedWhenEveryNumberedNameHoldsAnotherPreset) {
    // "Full" and "Full (2)" to "Full (999)" all hold presets of other names (that sanitise alike).
    for (int number = 1; number <= 999; ++number) {
        const std::string stem = number == 1 ? "Full" : "Full (" + std::to_string(number) + ")";
        home.writeFile(stem + ".txpreset", "name=Full:" + std::to_string(number) + "\n");
    }
    // Rescans so the 999 files join the list before the save.
    start(mgr);
    ASSERT_EQ(mgr.presets.size(), 5u + 999u);
    mgr.current = 2;
    mgr.modified = true;
    // The refusal shows no number past 999 is tried; the failure leaves the list, cursor and flag
    // as they were.
    EXPECT_FALSE(save("Full", {1, 2, 3, 4, 5, 6, 7, 8}));
    // Nothing changed: no file replaced, none added (no temporary file left), list, cursor and flag.
    const std::vector<std::string> files = home.fileNames();
    EXPECT_EQ(files.size(), 999u);
    EXPECT_EQ(home.readFile("Full (999).txpreset"), "name=Full:999\n");
    EXPECT_EQ(mgr.presets.size(), 5u + 999u);
    EXPECT_EQ(mgr.current, 2);
    EXPECT_TRUE(mgr.modified);

    // One name freed: the save takes it.
    ASSERT_TRUE(std::filesystem::remove(home.path("Full (500).txpreset")));
    // The first free number, 500, is taken even though higher numbers exist.
    EXPECT_TRUE(save("Full", {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_NE(home.readFile("Full (500).txpreset").find("name=Full\r\n"), std::string::npos);
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, "Full");
    EXPECT_FALSE(mgr.modified);
}

TEST_F(PresetFiles, UserInitIsSelectedUntilTheNextRescan) {
    // Right after the save the user "Init" at index 5 is selected, not the factory "Init" at 0, so
    // the save selects by its own file, not by name.
    save("Init", {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(mgr.current, 5);
    EXPECT_FALSE(mgr.presets[5].isFactory);
    save("Zed", kInit);
    mgr.SetCurrentIndex(5);
    // Deleting rescans and reselects by the name of the current preset; the factory "Init" at
    // index 0 comes first in the list.
    mgr.DeleteUserPreset(6); // its rescan looks for "Init" and finds the factory preset first
    EXPECT_EQ(mgr.current, 0);
}

// A folder with the wanted name is neither replaced nor removed; the save takes "(2)" and the scan
// still lists only one user preset.
TEST_F(PresetFiles, AFolderInTheWayIsLeftAloneAndTheNextFreeNameTaken) {
    std::filesystem::create_directories(home.path("Warm Bus.txpreset"));
    mgr.current = 2;
    mgr.modified = true;
    save("Warm Bus", kInit);
    EXPECT_EQ(home.fileNames(), (std::vector<std::string>{"Warm Bus (2).txpreset", "Warm Bus.txpreset"}));
    EXPECT_TRUE(std::filesystem::is_directory(home.path("Warm Bus.txpreset")));
    EXPECT_EQ(mgr.presets.size(), 6u);
    EXPECT_EQ(mgr.GetPreset(mgr.current).name, "Warm Bus");
    EXPECT_FALSE(mgr.modified);
}

// A file size limit (setrlimit) makes the write fail; Windows has its own way in tests/windows.
#if !defined(_WIN32)
TEST_F(PresetFiles, FailedWriteKeepsThePreviousFile) {
    // Writes the golden file first, so there is a known previous file to compare against.
    save("Warm Bus", kInit);
    mgr.current = 1;
    mgr.modified = true;

    // Limit the size of files this process may write, so that the new file cannot be written whole.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ keeps a write past the limit from killing the process; instead the write
    // fails with an error the save can see.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // 40 bytes is far shorter than the file, so the write cannot finish.
    small.rlim_cur = 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_FALSE(save("Warm Bus", {1, 2, 3, 4, 5, 6, 7, 8}));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // Still one file: the old one is intact and no temporary file is left behind.
    EXPECT_EQ(home.fileNames(), std::vector<std::string>{"Warm Bus.txpreset"});
    EXPECT_EQ(home.readFile("Warm Bus.txpreset"), kWarmBusFile);
    EXPECT_EQ(mgr.current, 1);
    EXPECT_TRUE(mgr.modified);
    // The list still holds the old values, so a failed save rescans nothing into it.
    EXPECT_EQ(mgr.presets[5].values, kInit);
}
#endif

// ---- delete ----------------------------------------------------------------------------------------

TEST_F(PresetFiles, DeleteRemovesTheFileThePresetCameFrom) {
    home.writeFile("a_b.txpreset", "name=a:b\n");
    home.writeFile("zz.txpreset", "name=a/b\n"); // would sanitise to a_b.txpreset
    home.writeFile("renamed.txpreset", "name=Foo\n");
    mgr.ScanUserPresets(nullptr);
    // Five factory presets plus the three files.
    ASSERT_EQ(presetNames(mgr).size(), 8u);

    mgr.modified = true;
    mgr.DeleteUserPreset(indexOf(mgr, "a/b"));
    EXPECT_EQ(home.fileNames(), (std::vector<std::string>{"a_b.txpreset", "renamed.txpreset"}));
    // A successful delete clears the modified flag.
    EXPECT_FALSE(mgr.modified);

    mgr.DeleteUserPreset(indexOf(mgr, "Foo"));
    EXPECT_EQ(home.fileNames(), std::vector<std::string>{"a_b.txpreset"});
    // Files sort a_b, renamed, zz, so after both deletions "a:b" from a_b is the last and only
    // user preset.
    EXPECT_EQ(presetNames(mgr).back(), "a:b");
}

TEST_F(PresetFiles, DeleteMovesTheCursor) {
    for (const char* n : {"A", "B", "C"})
        home.writeFile(std::string(n) + ".txpreset", std::string("name=") + n + "\n");
    mgr.ScanUserPresets(nullptr);

    mgr.current = 6; // B
    mgr.modified = true;
    mgr.DeleteUserPreset(6);
    EXPECT_EQ(presetNames(mgr).size(), 7u);
    // Deleting the current preset keeps the cursor's index, which now holds the next preset.
    EXPECT_EQ(mgr.current, 6); // now C
    EXPECT_FALSE(mgr.modified);

    mgr.current = 5; // A stays current when another preset goes
    mgr.DeleteUserPreset(6);
    EXPECT_EQ(mgr.current, 5);
    EXPECT_STREQ(mgr.GetCurrentName(), "A");

    // Index 5 is now past the end of the five factory presets, so the cursor falls back to 0.
    mgr.DeleteUserPreset(5); // the last user preset, current
    EXPECT_EQ(mgr.presets.size(), 5u);
    EXPECT_EQ(mgr.current, 0);
    EXPECT_TRUE(home.fileNames().empty());
}

TEST_F(PresetFiles, DeleteThatCannotHappenChangesNothing) {
    home.writeFile("gone.txpreset", "name=Gone\n");
    home.writeFile("replaced.txpreset", "name=Mine\n");
    mgr.ScanUserPresets(nullptr);
    std::filesystem::remove(home.path("gone.txpreset"));
    home.writeFile("replaced.txpreset", "name=Theirs\n"); // another instance saved over it

    // None of these can be deleted: -1, 7 and 100 are out of range for seven presets, 0 and 4 are
    // factory presets, Gone's file no longer exists, and Mine's file now names another preset.
    // Each attempt must leave the list, cursor and flag unchanged.
    for (int index : {-1, 0, 4, 7, 100, indexOf(mgr, "Gone"), indexOf(mgr, "Mine")}) {
        SCOPED_TRACE(index);
        mgr.current = 2;
        mgr.modified = true;
        mgr.DeleteUserPreset(index);
        EXPECT_EQ(presetNames(mgr).size(), 7u);
        EXPECT_EQ(mgr.current, 2);
        EXPECT_TRUE(mgr.modified);
    }
    // The file that now holds another preset was not removed.
    EXPECT_EQ(home.readFile("replaced.txpreset"), "name=Theirs\n");
}

} // namespace
