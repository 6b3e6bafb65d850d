// The Windows side of the operating-system services: the application-data folder, the preset library's
// file operations with UTF-8 names that only the wide-character calls can spell, the module's folder
// and pinning, and process liveness.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include "platform/os/app_data.h"
#include "platform/os/module_path.h"
#include "platform/os/os_services.h"
#include "platform/os/utf16.h"

namespace {

namespace fs = std::filesystem;

// "Café – ドラム": a Latin letter with an accent, an en dash and katakana, which no single Windows
// code page spells.
const std::string kWideName = "Caf\xC3\xA9 \xE2\x80\x93 \xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0";

// Builds the path through char8_t so std::filesystem reads the bytes as UTF-8 rather than in the
// active code page, which could not spell kWideName.
fs::path u8(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Each test gets a new folder under the temporary folder, named from the process id and the
// seconds clock, so two test processes running at once do not share one.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path base =
            fs::temp_directory_path() / ("tavix-os-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                         std::to_string(std::time(nullptr)));
        fs::create_directories(base);
        // Taken through u8string so root holds UTF-8 bytes, the same kind of string the platform
        // calls are given; path.string() would convert to the code page instead.
        const std::u8string text = base.u8string();
        root = std::string(reinterpret_cast<const char*>(text.data()), text.size());
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal, such as a file still open, from throwing
        // out of TearDown.
        fs::remove_all(u8(root), ec);
    }
    // Joins with a backslash; relative may still hold forward slashes, which the folder-making
    // test relies on.
    std::string path(const std::string& relative) const { return root + "\\" + relative; }
    // Binary mode keeps "\r\n" as written, and trunc replaces any earlier content.
    void write(const std::string& relative, const std::string& bytes) const {
        std::ofstream out(u8(path(relative)), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << relative;
    }
    // The whole file as bytes; a missing file gives an empty string because the stream fails at
    // once.
    std::string read(const std::string& relative) const {
        std::ifstream in(u8(path(relative)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Names in the order the directory hands them out, unsorted; callers compare only a count or a
    // single name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(u8(root))) {
            const std::u8string name = entry.path().filename().u8string();
            names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
        }
        return names;
    }
    std::string root;
};

TEST(Utf16, RoundTripsEveryPlaneAndRefusesInvalidUtf8) {
    const std::string text = kWideName + " \xF0\x9F\x8E\xB5"; // and a character beyond the first plane
    std::wstring wide;
    ASSERT_TRUE(platform::utf8ToUtf16(text, wide));
    EXPECT_EQ(wide, L"Caf\u00E9 \u2013 \u30C9\u30E9\u30E0 \U0001F3B5");
    EXPECT_EQ(platform::utf16ToUtf8(wide), text);
    // Each is invalid UTF-8: a lead byte with no continuation, a byte that never occurs in UTF-8,
    // an encoded surrogate and an overlong encoding.
    for (const std::string bad : {"\xC3", "a\xFF", "\xED\xA0\x80", "\xC0\xAF"})
        EXPECT_FALSE(platform::utf8ToUtf16(bad, wide)) << "invalid UTF-8 must not reach the system";
}

TEST(AppDataFolder, IsTheRoamingFolderOfTheShellAndTheTestSeamReplacesIt) {
    wchar_t expected[MAX_PATH] = {};
    // The shell's roaming application-data folder is the reference that appDataFolder must match
    // exactly once converted back to UTF-8.
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected)));
    const std::string folder = platform::appDataFolder();
    EXPECT_EQ(folder, platform::utf16ToUtf8(expected));
    EXPECT_TRUE(fs::is_directory(u8(folder))) << folder;

    platform::setAppDataFolderForTesting("C:\\elsewhere");
    EXPECT_EQ(platform::appDataFolder(), "C:\\elsewhere");
    // An empty override restores the shell's folder; without this reset, later tests in the same
    // process would still see C:\elsewhere.
    platform::setAppDataFolderForTesting("");
    EXPECT_EQ(platform::appDataFolder(), folder);
}

TEST_F(TempFolder, ListsByExtensionWithoutRegardToCaseSortedWithUtf8Names) {
    write(kWideName + ".txpreset", "a");
    write("b.TXPRESET", "b");
    write("c.txt", "c");
    // Neither a .txt file nor a bare name equal to the extension is listed, while the folder
    // d.txpreset is, as the expected list shows.
    write("txpreset", "no dot");
    fs::create_directory(u8(path("d.txpreset")));
    const std::vector<std::string> names = platform::listFilesWithExtension(root, "txpreset");
    // By bytes: the capital C before the small b.
    EXPECT_EQ(names, (std::vector<std::string>{kWideName + ".txpreset", "b.TXPRESET", "d.txpreset"}));
    // A missing folder gives an empty list rather than a failure.
    EXPECT_TRUE(platform::listFilesWithExtension(path("missing"), "txpreset").empty());
}

TEST_F(TempFolder, ReadsOnlyRegularFilesWithinTheBound) {
    write(kWideName + ".txpreset", "name=x\r\n");
    std::string text;
    EXPECT_TRUE(platform::readRegularFile(path(kWideName + ".txpreset"), 64, text));
    EXPECT_EQ(text, "name=x\r\n");
    // Eight bytes against a bound of four fail, and text is left empty rather than holding a
    // partial read.
    EXPECT_FALSE(platform::readRegularFile(path(kWideName + ".txpreset"), 4, text)) << "over the bound";
    EXPECT_TRUE(text.empty());
    fs::create_directory(u8(path("folder.txpreset")));
    EXPECT_FALSE(platform::readRegularFile(path("folder.txpreset"), 64, text));
    EXPECT_FALSE(platform::readRegularFile(path("missing.txpreset"), 64, text));
    // The device path names something that exists but is not a regular file, so it is refused like
    // the folder above.
    EXPECT_FALSE(platform::readRegularFile("\\\\.\\NUL", 64, text)) << "a device is no file";
}

TEST_F(TempFolder, MakesEveryMissingFolderWhateverTheSeparator) {
    // Mixes a forward slash and a backslash in one path, with the UTF-8 name in the middle level.
    const std::string nested = path("VornAudio/" + kWideName + "\\Presets");
    EXPECT_TRUE(platform::makeDirectories(nested));
    EXPECT_TRUE(fs::is_directory(u8(nested)));
    EXPECT_TRUE(platform::makeDirectories(nested)) << "an existing folder counts";
    write("file", "x");
    // A file already at the path makes the call fail rather than count as a folder.
    EXPECT_FALSE(platform::makeDirectories(path("file")));
}

TEST_F(TempFolder, ReplacesFilesAtomicallyAndLeavesNoTemporaryFile) {
    const std::string target = path(kWideName + ".txpreset");
    ASSERT_TRUE(platform::writeFileReplacing(target, "first"));
    EXPECT_EQ(read(kWideName + ".txpreset"), "first");
    ASSERT_TRUE(platform::writeFileReplacing(target, "second, longer"));
    EXPECT_EQ(read(kWideName + ".txpreset"), "second, longer");
    // Only the target remains after two replacements, so no temporary file was left beside it.
    EXPECT_EQ(entries(), std::vector<std::string>{kWideName + ".txpreset"});

    // A folder in the way is not replaced, and nothing is left beside it.
    fs::create_directory(u8(path("taken.txpreset")));
    EXPECT_FALSE(platform::writeFileReplacing(path("taken.txpreset"), "x"));
    EXPECT_FALSE(platform::writeFileReplacing(path("missing\\a.txpreset"), "x"));
    // The preset and the taken.txpreset folder; neither failed write left a file behind.
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(TempFolder, ExistsAndRemovesByUtf8Name) {
    write(kWideName, "x");
    EXPECT_TRUE(platform::pathExists(path(kWideName)));
    EXPECT_TRUE(platform::removeFile(path(kWideName)));
    EXPECT_FALSE(platform::pathExists(path(kWideName)));
    EXPECT_FALSE(platform::removeFile(path(kWideName)));
    // A name that is not valid UTF-8 is reported absent.
    EXPECT_FALSE(platform::pathExists(path("\xC3")));
}

TEST(ModuleFolder, IsTheFolderOfTheFileHoldingTheCode) {
    // In a test the code is linked into the program itself.
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    std::wstring folder = program;
    // Cut at the last separator of either kind, leaving the folder without a trailing one.
    folder.resize(folder.find_last_of(L"\\/"));
    EXPECT_EQ(platform::moduleFolder(), platform::utf16ToUtf8(folder));
}

// A module that asked to stay loaded survives its last FreeLibrary; without the request it goes, so
// an abandoned thread of ours can never run on in unloaded code.
TEST(ModulePin, AModuleThatAskedToStayLoadedSurvivesItsLastClose) {
    const fs::path probe = TAVIX_PIN_PROBE;
    HMODULE first = ::LoadLibraryW(probe.c_str());
    ASSERT_NE(first, nullptr);
    ::FreeLibrary(first);
    // After the only FreeLibrary the module has no handle, so it was unloaded.
    EXPECT_EQ(::GetModuleHandleW(probe.c_str()), nullptr) << "unpinned, the module is unloaded";

    HMODULE second = ::LoadLibraryW(probe.c_str());
    ASSERT_NE(second, nullptr);
    auto keep = reinterpret_cast<bool (*)()>(
        reinterpret_cast<void*>(::GetProcAddress(second, "tavixPinProbeKeepLoaded")));
    ASSERT_NE(keep, nullptr);
    // keep runs platform::keepModuleLoaded from inside the probe module, pinning that module
    // rather than this program.
    EXPECT_TRUE(keep());
    ::FreeLibrary(second);
    // Still mapped after its last FreeLibrary, so the pin outlasted the load count.
    EXPECT_NE(::GetModuleHandleW(probe.c_str()), nullptr) << "pinned, the module stays";
}

TEST(ProcessLiveness, ALiveProcessIsSeenAndAnEndedOneIsNot) {
    EXPECT_TRUE(platform::processExists(platform::processId()));
    EXPECT_EQ(platform::processId(), ::GetCurrentProcessId());
    // Process id 0 is never reported as alive.
    EXPECT_FALSE(platform::processExists(0));

    // A second copy of this program, held suspended: alive until it is ended, and not alive after,
    // even while a handle keeps its process object.
    wchar_t program[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    // The child is held suspended and never runs; the argument only gives it a harmless command
    // line.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                 nullptr, nullptr, &startup, &child));
    EXPECT_TRUE(platform::processExists(child.dwProcessId));
    ::TerminateProcess(child.hProcess, STILL_ACTIVE); // an exit code that reads like "still running"
    ::WaitForSingleObject(child.hProcess, INFINITE);
    // Must be false even though the exit code equals STILL_ACTIVE and child.hProcess still keeps
    // the process object.
    EXPECT_FALSE(platform::processExists(child.dwProcessId));
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
}

TEST(WallClock, IsTheCLibrarysTime) {
    // now must lie between two readings of time(); a second ticking over between the calls still
    // falls within the bounds.
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t now = platform::wallClockSeconds();
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

} // namespace
