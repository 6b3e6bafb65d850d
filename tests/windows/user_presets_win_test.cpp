// User presets in the Windows user's own application-data folder (%APPDATA%\VornAudio\Tavix\Presets),
// with names that only the wide-character calls can spell: saved, listed, loaded, renamed (saved
// under a new name, the old one deleted) and deleted, as the editor does, by fresh libraries as other
// instances would. Runs in the test run's own Wine prefix; it touches only files of its own names.
#include <algorithm>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include "platform/os/utf16.h"
#include "presets/preset_manager.h"

namespace {

// "Café – ドラム" and the name it is renamed to.
const std::string kName = "Caf\xC3\xA9 \xE2\x80\x93 \xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0";
const std::string kRenamed = "\xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0 \xE2\x80\x93 Caf\xC3\xA9";
const std::vector<double> kValues = {120, 80, 25, 40, 35, 60, -30, 45};

std::wstring wide(const std::string& utf8) {
    std::wstring out;
    EXPECT_TRUE(platform::utf8ToUtf16(utf8, out)) << utf8;
    return out;
}

// The preset folder as the shell names it, from the roaming application-data folder.
std::wstring shellPresetFolder() {
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::wstring(appData) + L"\\VornAudio\\Tavix\\Presets";
}

// The names in the folder, as the system lists them (UTF-16, turned into UTF-8).
std::vector<std::string> folderNames() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileW((shellPresetFolder() + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(platform::utf16ToUtf8(name));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

bool inFolder(const std::string& name) {
    const std::vector<std::string> names = folderNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A library as an instance makes it: factory presets, then the user's.
std::unique_ptr<tx::TavixPresetMgr> freshLibrary() {
    auto mgr = std::make_unique<tx::TavixPresetMgr>();
    mgr->LoadFactoryPresets();
    mgr->factoryCount = static_cast<std::int32_t>(mgr->presets.size());
    mgr->ScanUserPresets(tx::kTxParamNames);
    return mgr;
}

int indexOf(const tx::PresetManager& mgr, const std::string& name) {
    for (std::size_t i = 0; i < mgr.presets.size(); ++i)
        if (!mgr.presets[i].isFactory && mgr.presets[i].name == name) return static_cast<int>(i);
    return -1;
}

class UserPresets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(shellPresetFolder().empty());
        for (const std::string& n : {kName, kRenamed})
            ASSERT_FALSE(inFolder(n + ".txpreset")) << "a preset of the user's own is in the way: " << n;
    }
    void TearDown() override {
        for (const std::string& n : {kName, kRenamed})
            ::DeleteFileW((shellPresetFolder() + L"\\" + wide(n + ".txpreset")).c_str());
    }
};

TEST_F(UserPresets, ANameBeyondAnyCodePageSavesListsLoadsRenamesAndDeletes) {
    auto editor = freshLibrary();
    EXPECT_EQ(editor->GetPresetFolder(), platform::utf16ToUtf8(shellPresetFolder()));

    editor->SaveUserPreset(kName.c_str(), kValues.data(), 8, tx::kTxParamNames);
    EXPECT_TRUE(inFolder(kName + ".txpreset")) << "the file carries the name itself";
    EXPECT_EQ(editor->GetPreset(editor->GetCurrentIndex()).name, kName);

    // Another instance lists and loads it.
    auto other = freshLibrary();
    const int found = indexOf(*other, kName);
    ASSERT_GE(found, 0);
    EXPECT_EQ(other->GetPreset(found).values, kValues);
    EXPECT_EQ(other->GetPreset(found).category, "User");

    // Renamed: saved under the new name, the old one deleted.
    editor->SaveUserPreset(kRenamed.c_str(), kValues.data(), 8, tx::kTxParamNames);
    editor->DeleteUserPreset(indexOf(*editor, kName));
    EXPECT_FALSE(inFolder(kName + ".txpreset"));
    EXPECT_TRUE(inFolder(kRenamed + ".txpreset"));
    other = freshLibrary();
    EXPECT_LT(indexOf(*other, kName), 0);
    ASSERT_GE(indexOf(*other, kRenamed), 0);
    EXPECT_EQ(other->GetPreset(indexOf(*other, kRenamed)).values, kValues);

    // Deleted by the other instance.
    other->DeleteUserPreset(indexOf(*other, kRenamed));
    EXPECT_FALSE(inFolder(kRenamed + ".txpreset"));
    EXPECT_LT(indexOf(*freshLibrary(), kRenamed), 0);
}

// Windows' file names do not tell case apart: a preset whose name differs from another's only in case
// finds that one's file taken and gets a numbered file of its own (nothing of the other is replaced).
// And a save that cannot replace its file keeps the previous file whole.
TEST_F(UserPresets, NamesDifferingOnlyInCaseKeepFilesOfTheirOwnAndAFailedSaveKeepsThePreviousFile) {
    auto editor = freshLibrary();
    editor->SaveUserPreset(kName.c_str(), kValues.data(), 8, tx::kTxParamNames);
    const std::vector<double> other = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::string shouted = "CAF\xC3\xA9 \xE2\x80\x93 \xE3\x83\x89\xE3\x83\xA9\xE3\x83\xA0";
    editor->SaveUserPreset(shouted.c_str(), other.data(), 8, tx::kTxParamNames);
    const std::wstring numbered = shellPresetFolder() + L"\\" + wide(shouted + " (2).txpreset");
    EXPECT_TRUE(inFolder(shouted + " (2).txpreset"));
    auto reader = freshLibrary();
    ASSERT_GE(indexOf(*reader, kName), 0);
    ASSERT_GE(indexOf(*reader, shouted), 0);
    EXPECT_EQ(reader->GetPreset(indexOf(*reader, kName)).values, kValues);
    EXPECT_EQ(reader->GetPreset(indexOf(*reader, shouted)).values, other);
    ::DeleteFileW(numbered.c_str());

    // Another program holds the file open and will not let it go: a save of new values cannot
    // replace it.
    const std::wstring file = shellPresetFolder() + L"\\" + wide(kName + ".txpreset");
    HANDLE held =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    editor->SaveUserPreset(kName.c_str(), other.data(), 8, tx::kTxParamNames);
    ::CloseHandle(held);
    reader = freshLibrary();
    ASSERT_GE(indexOf(*reader, kName), 0);
    EXPECT_EQ(reader->GetPreset(indexOf(*reader, kName)).values, kValues);
    const std::vector<std::string> names = folderNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.find(".tmp") != std::string::npos; }),
              0)
        << "no temporary file left";
}

} // namespace
