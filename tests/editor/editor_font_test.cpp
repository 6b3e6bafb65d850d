// The editor's font: the system's file when it loads, else the DejaVu Sans that the module carries, and
// a frame drawn in full (all but its text) even with no font at all. The whole program runs with a
// fontconfig that knows no font (FONTCONFIG_FILE names an empty configuration), as on a system without
// fontconfig's fonts. The frame of the built-in font is written as editor_font_builtin.png into the
// test's working folder for a person to look at.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editor/editor_font.h"
#include "fake_plugin.h"
#include "main_view_probes.h"
#include "offscreen_editor.h"
#include "platform/nanovg/nanovg_recording.h"
#include "platform/nanovg/osmesa_context.h" // the leak checker's settings for Mesa
#include "platform/nanovg/png_writer.h"
#include "platform/os/fonts.h"
#include "support/test_env.h"
#include "support/test_registry.h"

namespace {

namespace fs = std::filesystem;
using editor_test::FakePlugin;
using editor_test::OffscreenEditor;

// Set before anything in the program asks fontconfig, which reads its configuration once.
class FontconfigWithoutFonts : public ::testing::Environment {
public:
    void SetUp() override {
        folder = tavix::test::makeTempFolder("tavix-fontconfig-");
        const std::string config = folder + "/fonts.conf";
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        tavix::test::setEnv("FONTCONFIG_FILE", config);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static inline std::string folder;
};
::testing::Environment* const kFontconfig = ::testing::AddGlobalTestEnvironment(new FontconfigWithoutFonts);

std::string missingFile() {
    return FontconfigWithoutFonts::folder + "/no-such-font.ttf";
}

// The advance of `text` at size 20 in the font that createEditorFont makes of `systemFile`; -1 when it
// makes none.
float advanceWith(const std::string& systemFile, const char* text) {
    NVGcontext* vg = nvgCreateRecording();
    const int font = createEditorFont(vg, systemFile);
    float advance = -1.0f;
    if (font >= 0) {
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, 20.0f);
        advance = nvgTextBounds(vg, 0.0f, 0.0f, text, nullptr, nullptr);
    }
    nvgDeleteRecording(vg);
    return advance;
}

TEST(EditorFont, TheSystemsFileWhenItLoadsElseTheBuiltInDejaVuSans) {
    const std::string dir = fs::path(platform::kDejaVuSansPath).parent_path().string();
    const std::string sans = platform::kDejaVuSansPath, mono = dir + "/DejaVuSansMono.ttf";
    const std::string notAFont = FontconfigWithoutFonts::folder + "/fonts.conf";
    // An "i" is more than twice as wide in the monospaced face.
    const char* text = "iiiiiiii";
    const float sansAdvance = advanceWith(sans, text), monoAdvance = advanceWith(mono, text);
    ASSERT_GT(sansAdvance, 0.0f) << "fonts-dejavu-core is needed";
    ASSERT_GT(monoAdvance, 0.0f);
    ASSERT_GT(std::abs(sansAdvance - monoAdvance), 5.0f);

    const struct {
        const char* what;
        std::string systemFile;
        float advance;
    } cases[] = {
        {"a font file that loads is used", mono, monoAdvance},
        {"no file named", "", sansAdvance},
        {"a file that does not exist", missingFile(), sansAdvance},
        {"a file that is no font", notAFont, sansAdvance},
        {"a folder", dir, sansAdvance},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(advanceWith(c.systemFile, text), c.advance) << c.what;
}

class EditorFontFrame : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<FakePlugin>();
        ASSERT_TRUE(plugin->shm.isOpen());
    }
    // Draws a frame of a fresh instance at scale 1 through the editor's own frame path.
    void drawFrame(OffscreenEditor& editor) {
        editor.ui.plugin = plugin.get();
        editor.ui.uiScale = 1.0f;
        editor.ui.osmesaFrameStep();
    }
    tavix::test::TestRegistry registry;
    std::unique_ptr<FakePlugin> plugin;
};

TEST_F(EditorFontFrame, WhenFontconfigFindsNothingTheBuiltInFontGivesText) {
    // What the system names on a Linux without fontconfig's fonts, where DejaVu Sans is not at its
    // usual place either.
    const std::string systemFile = platform::findFontFile(missingFile(), "sans");
    ASSERT_EQ(systemFile, "") << "fontconfig finds no font";

    OffscreenEditor editor(1.0f, systemFile);
    ASSERT_TRUE(editor.ok) << "libosmesa6 is needed, and the editor has a font";
    drawFrame(editor);
    ASSERT_EQ(editor.ui.osmesaWidth, 960);
    EXPECT_TRUE(nvgtest::writePngFile("editor_font_builtin.png", editor.ui.osmesaWidth,
                                      editor.ui.osmesaHeight, editor.topDownPixels()));
    const auto pixel = [&](int x, int y) { return editor.at(x, y); };
    EXPECT_GE(editor_test::titleInkPixels(pixel), editor_test::kTitleInkMinimum) << "the title shows";
    EXPECT_EQ(editor_test::freshMainViewMismatches(pixel), "");
}

TEST_F(EditorFontFrame, WithNoFontAtAllTheFrameIsDrawnWithoutItsText) {
    OffscreenEditor editor;
    ASSERT_TRUE(editor.ok) << "libosmesa6 is needed";
    editor.ui.font = -1;
    drawFrame(editor);
    ASSERT_EQ(editor.ui.osmesaWidth, 960) << "a frame is drawn";
    const auto pixel = [&](int x, int y) { return editor.at(x, y); };
    EXPECT_EQ(editor_test::freshMainViewMismatches(pixel), "") << "the header, tabs, meters and grip";
    EXPECT_EQ(editor_test::titleInkPixels(pixel), 0) << "no text";
}

} // namespace
