// The Windows modules as files: where hosts look for them, what they export (their entry points and
// nothing else) and what they import (system DLLs only: the C and C++ runtimes and the thread library
// are inside each module, so that nothing needs to be installed beside it).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pe_file.h"
#include "support/test_env.h"

namespace {

using tavix::test::PeModule;
using tavix::test::readPeModule;
using tavix::test::u8path;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The DLLs every Windows system has (the editor's OpenGL included); anything else would have to be
// shipped beside the module.
bool isSystemDll(const std::string& name) {
    const std::vector<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll",
                                             "ole32.dll",    "gdi32.dll",  "msvcrt.dll",   "opengl32.dll"};
    return std::find(system.begin(), system.end(), lower(name)) != system.end();
}

struct ModuleCase {
    const char* what;
    std::string path;
    const char* tail;                 // where hosts look for it
    std::vector<std::string> exports; // sorted by name, as the export table lists them
};

TEST(WindowsModuleFiles, SitWhereHostsLookExportOnlyTheirEntryPointsAndImportOnlySystemDlls) {
    const std::vector<ModuleCase> cases = {
        {"VST3",
         TAVIX_VST3_MODULE_PATH,
         "/Tavix.vst3/Contents/x86_64-win/Tavix.vst3",
         {"ExitDll", "GetPluginFactory", "InitDll"}},
        {"CLAP", TAVIX_CLAP_MODULE, "/Tavix.clap", {"clap_entry"}},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tail = c.tail;
        ASSERT_GE(c.path.size(), tail.size());
        EXPECT_EQ(c.path.substr(c.path.size() - tail.size()), tail);
        const PeModule module = readPeModule(u8path(c.path));
        ASSERT_TRUE(module.valid);
        EXPECT_TRUE(module.dll);
        EXPECT_EQ(module.exports, c.exports);
        EXPECT_FALSE(module.imports.empty());
        for (const std::string& dll : module.imports)
            EXPECT_TRUE(isSystemDll(dll)) << dll << " would have to be installed beside the module";
    }
}

} // namespace
