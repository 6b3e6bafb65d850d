// The editor's operating-system services without a display: the module's folder, the font lookup,
// where the software renderer is looked for and how it is kept, and the pixel conversion of its blit.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/fonts.h"
#include "platform/os/module_path.h"
#include "platform/os/osmesa_library.h"
#include "platform/os/software_blit.h"

// Mesa and fontconfig keep a few allocations of their own for the life of the process (fontconfig's
// first match leaves the same 288 bytes however often it runs); they are not ours.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libglapi.so\nleak:libfontconfig.so\n";
}

namespace {

std::string realPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavix-os-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    void mkdir(const std::string& relative) { ASSERT_EQ(::mkdir((root + "/" + relative).c_str(), 0755), 0); }
    void touch(const std::string& relative) {
        FILE* f = std::fopen((root + "/" + relative).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    std::string root;
};

TEST(ModuleFolder, IsTheFolderOfTheFileHoldingTheCode) {
    // In a test the code is linked into the program itself.
    const std::string folder = platform::moduleFolder();
    ASSERT_FALSE(folder.empty());
    const std::string program = realPath("/proc/self/exe");
    EXPECT_EQ(realPath(folder), program.substr(0, program.find_last_of('/')));
}

using OsMesaSearch = TempTree;

TEST_F(OsMesaSearch, FirstFolderBesideTheModuleThatHoldsTheLibraryFile) {
    // bundle/Contents/x86_64-linux is the module's folder; Resources is its sibling.
    mkdir("Contents");
    mkdir("Contents/x86_64-linux");
    const std::string module = root + "/Contents/x86_64-linux";
    EXPECT_EQ(platform::findOsMesaFolder(module), "");

    touch("Contents/x86_64-linux/libOSMesa.so.8");
    EXPECT_EQ(platform::findOsMesaFolder(module), module);

    mkdir("Contents/x86_64-linux/osmesa-support");
    touch("Contents/x86_64-linux/osmesa-support/libOSMesa.so.8");
    EXPECT_EQ(platform::findOsMesaFolder(module), module + "/osmesa-support");

    // A directory of the library's name does not make its folder the one.
    mkdir("Contents/Resources");
    mkdir("Contents/Resources/libOSMesa.so.8");
    EXPECT_EQ(platform::findOsMesaFolder(module), module + "/osmesa-support");
    ASSERT_EQ(::rmdir((root + "/Contents/Resources/libOSMesa.so.8").c_str()), 0);
    touch("Contents/Resources/libOSMesa.so.8");
    EXPECT_EQ(platform::findOsMesaFolder(module), module + "/../Resources");
}

TEST_F(OsMesaSearch, AnUnloadableCopyBesideTheModuleIsUnusable) {
    touch("libOSMesa.so.8"); // an empty file: found, but no library
    const platform::OsMesaLibrary* library = reinterpret_cast<const platform::OsMesaLibrary*>(1);
    // While no copy is loaded yet in this process (each test runs in a process of its own under ctest,
    // and this one comes before the loading test otherwise).
    EXPECT_EQ(platform::loadOsMesa(root, &library), platform::OsMesaLoad::Unusable);
    EXPECT_EQ(library, nullptr);
}

TEST(OsMesaLibrary, LoadedOnceFromTheSystemAndKept) {
    const platform::OsMesaLibrary* first = nullptr;
    ASSERT_EQ(platform::loadOsMesa("/nonexistent-folder", &first), platform::OsMesaLoad::Loaded)
        << "libosmesa6 is needed";
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->createContextExt, nullptr);
    EXPECT_NE(first->makeCurrent, nullptr);
    EXPECT_NE(first->destroyContext, nullptr);
    EXPECT_NE(first->getProcAddress, nullptr);
    EXPECT_NE(first->lookup("glClear"), nullptr);
    EXPECT_NE(first->lookup("glUseProgram"), nullptr) << "through OSMesaGetProcAddress";

    // Once loaded, every later call gets the same copy, wherever it would look.
    const platform::OsMesaLibrary* second = nullptr;
    EXPECT_EQ(platform::loadOsMesa("", &second), platform::OsMesaLoad::Loaded);
    EXPECT_EQ(second, first);
}

using Fonts = TempTree;

TEST_F(Fonts, PreferredFileElseFontconfigsMatch) {
    touch("font.ttf");
    EXPECT_EQ(platform::findFontFile(root + "/font.ttf", "sans"), root + "/font.ttf");

    const std::string matched = platform::findFontFile(root + "/missing.ttf", "sans");
    ASSERT_FALSE(matched.empty()) << "fontconfig knows no sans font";
    struct stat st {};
    EXPECT_EQ(::stat(matched.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    mkdir("dir.ttf");
    EXPECT_EQ(platform::findFontFile(root + "/dir.ttf", "sans"), matched) << "a directory is no font file";
    EXPECT_EQ(platform::findFontFile(root + "/missing.ttf", nullptr), "");
    EXPECT_EQ(platform::sansFontFile(), platform::kDejaVuSansPath) << "fonts-dejavu-core is installed";
}

TEST(BlitConversion, RowsFlippedChannelsPlacedByTheMasks) {
    // 3 x 2 pixels, bottom row first: bottom = red, green, blue; top = white, grey, (1, 2, 3).
    const std::uint8_t src[] = {255, 0,   0,   255, 0,  255, 0,  255, 0, 0, 255, 255,
                                255, 255, 255, 0,   10, 20,  30, 128, 1, 2, 3,   7};
    struct Masks {
        std::uint32_t r, g, b;
        std::uint32_t expected[2][3]; // top row first
    };
    const Masks cases[] = {
        {0xFF0000u,
         0x00FF00u,
         0x0000FFu,
         {{0xFFFFFFu, 0x0A141Eu, 0x010203u}, {0xFF0000u, 0x00FF00u, 0x0000FFu}}},
        {0x0000FFu,
         0x00FF00u,
         0xFF0000u,
         {{0xFFFFFFu, 0x1E140Au, 0x030201u}, {0x0000FFu, 0x00FF00u, 0xFF0000u}}},
        {0xFF000000u,
         0x00FF0000u,
         0x0000FF00u,
         {{0xFFFFFF00u, 0x0A141E00u, 0x01020300u}, {0xFF000000u, 0x00FF0000u, 0x0000FF00u}}},
    };
    for (const Masks& m : cases) {
        std::vector<std::uint32_t> dst(2 * 5, 0xDEADBEEFu); // stride 5: the padding stays untouched
        platform::convertBottomUpRgba(src, 3, 2, dst.data(), 5, m.r, m.g, m.b);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(dst[y * 5 + x], m.expected[y][x]) << std::hex << m.r << " " << x << "," << y;
            EXPECT_EQ(dst[y * 5 + 3], 0xDEADBEEFu);
        }
    }
}

TEST(BlitConversion, ARegionWritesItsOwnPixelsOnly) {
    // 4 x 3 pixels, bottom row first, each pixel's red its index.
    std::vector<std::uint8_t> src(4 * 3 * 4, 0);
    for (std::size_t i = 0; i < 12; ++i)
        src[i * 4] = static_cast<std::uint8_t>(i);
    struct Case {
        platform::FrameRegion region;
        int x0, y0, x1, y1; // the pixels written, rows from the top
    };
    const Case cases[] = {
        {{1, 0, 2, 2}, 1, 0, 2, 1},
        {{3, 2, 1, 1}, 3, 2, 3, 2},
        {{-2, 1, 4, 9}, 0, 1, 1, 2},  // held to the frame
        {{2, 1, 0, 2}, 0, 0, -1, -1}, // empty
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> dst(4 * 3, 0xDEADBEEFu);
        platform::convertBottomUpRgbaRegion(src.data(), 4, 3, c.region, dst.data(), 4, 0xFF0000u, 0x00FF00u,
                                            0x0000FFu);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
                const std::uint32_t expected =
                    inside ? static_cast<std::uint32_t>((2 - y) * 4 + x) << 16 : 0xDEADBEEFu;
                EXPECT_EQ(dst[static_cast<std::size_t>(y * 4 + x)], expected) << x << "," << y;
            }
        }
    }
}

} // namespace

// A module that asked to stay loaded survives its last dlclose; without the request it goes, so an
// abandoned thread of ours can never run on in unmapped code.
TEST(ModulePin, AModuleThatAskedToStayLoadedSurvivesItsLastClose) {
    const char* path = TAVIX_PIN_PROBE;
    void* first = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr) << ::dlerror();
    ::dlclose(first);
    EXPECT_EQ(::dlopen(path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "unpinned, the module is unloaded";

    void* second = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(second, nullptr) << ::dlerror();
    auto keep = reinterpret_cast<bool (*)()>(::dlsym(second, "tavixPinProbeKeepLoaded"));
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(keep());
    ::dlclose(second);
    void* still = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr) << "pinned, the module stays";
    if (still != nullptr) ::dlclose(still);
}
