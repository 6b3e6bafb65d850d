// tavix-editor-host: opens the editor of a built module in a window of its own, as a host does, until
// Escape reaches the window (the editor hands on the keys it does not use) or the time given runs out.
//
//     tavix-editor-host [--format clap|vst3] [--seconds N] [--count-frames] [--save-frame FILE.bmp] MODULE
//
// With --count-frames it reports how many OpenGL frames the editor presented, read inside the process;
// --save-frame writes the last of them as a bitmap file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "editor_host/editor_host.h"
#include "editor_host/frame_capture.h"

using namespace tavix::editorhost;

namespace {

int usage() {
    std::fprintf(stderr, "usage: tavix-editor-host [--format clap|vst3] [--seconds N] [--count-frames] "
                         "[--save-frame FILE.bmp] MODULE\n");
    return 2;
}

// A 32-bit bitmap file of the frame, bottom row first.
bool saveBitmap(const Frame& frame, const std::string& path) {
    if (frame.width <= 0 || frame.height <= 0) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const auto w = static_cast<std::uint32_t>(frame.width), h = static_cast<std::uint32_t>(frame.height);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + w * h * 4;
    info.biSize = sizeof info;
    info.biWidth = static_cast<LONG>(w);
    info.biHeight = static_cast<LONG>(h);
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    std::fwrite(&file, sizeof file, 1, f);
    std::fwrite(&info, sizeof info, 1, f);
    for (std::uint32_t y = h; y-- > 0;)
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = frame.at(static_cast<int>(x), static_cast<int>(y));
            const unsigned char bgra[4] = {static_cast<unsigned char>(c.b), static_cast<unsigned char>(c.g),
                                           static_cast<unsigned char>(c.r), 255};
            std::fwrite(bgra, 4, 1, f);
        }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string format = "clap";
    std::string module;
    double seconds = -1.0;
    bool countFrames = false;
    std::string frameFile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--format" && i + 1 < argc) {
            format = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::strtod(argv[++i], nullptr);
        } else if (arg == "--count-frames") {
            countFrames = true;
        } else if (arg == "--save-frame" && i + 1 < argc) {
            frameFile = argv[++i];
            countFrames = true;
        } else if (!arg.empty() && arg[0] != '-' && module.empty()) {
            module = arg;
        } else {
            return usage();
        }
    }
    if (module.empty() || (format != "clap" && format != "vst3")) return usage();
    try {
        HostWindow window(0, 0, 960, 600);
        auto editor = format == "clap" ? makeClapEditor(module) : makeVst3Editor(module);
        if (countFrames && !captureOpenGlFrames(editor->module()))
            std::fprintf(stderr, "the module's frames cannot be read\n");
        if (!editor->open(window.handle())) {
            std::fprintf(stderr, "the plug-in did not open its editor in the window\n");
            return 1;
        }
        const auto escaped = [&] {
            for (const HostWindow::KeyMessage& key : window.keys())
                if (key.message == WM_KEYDOWN && key.wParam == VK_ESCAPE) return true;
            return false;
        };
        window.pumpUntil(escaped, seconds < 0 ? 1e9 : seconds, [&] { editor->idle(); });
        if (countFrames) {
            const std::vector<HWND> views = window.children();
            std::printf("frames presented: %d\n", views.empty() ? 0 : presentedFrames(views.front()));
            if (!frameFile.empty() && (views.empty() || !saveBitmap(lastFrame(views.front()), frameFile)))
                std::fprintf(stderr, "no frame to save\n");
        }
        editor->close();
        window.pumpFor(0.05, [&] { editor->idle(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix-editor-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
