// tavix-editor-host: opens the editor of a built module in a window of its own, as a host does, until
// Escape reaches the window (the editor hands on the keys it does not use) or the time given runs out.
//
//     tavix-editor-host [--format clap|vst3] [--seconds N] [--count-frames] [--save-frame FILE.bmp]
//                       [--audio sine|noise|silence] [--measure N [--settle N]] MODULE
//
// With --count-frames it reports how many OpenGL frames the editor presented, read inside the process;
// --save-frame writes the last of them as a bitmap file.
//
// With --audio the plug-in processes the signal in real time on an audio thread of the host (48 kHz,
// blocks of 512, 30 seconds of it before the editor opens; see editor_cost.h). --measure opens the
// editor, lets it settle (--settle, 3 seconds), measures what it costs over N seconds and ends; it
// plays the sine unless --audio says otherwise. It prints "measure: start" and "measure: end" as the
// window opens and closes (for a script that watches another process meanwhile), then one figure a
// line: editor_% (the process's CPU time less the audio thread's and the host's main thread's, as a
// share of one core), editor_thread_%, audio_%, host_main_%, process_%, presents_per_s (buffer swaps
// and the software renderer's GDI copies) and ms_per_present. The frames are then only counted, not
// read back, unless --count-frames or --save-frame asks for them (whose read-back is then measured
// too).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "editor_host/editor_cost.h"
#include "editor_host/editor_host.h"
#include "editor_host/frame_capture.h"

using namespace tavix::editorhost;

namespace {

int usage() {
    std::fprintf(stderr, "usage: tavix-editor-host [--format clap|vst3] [--seconds N] [--count-frames] "
                         "[--save-frame FILE.bmp] [--audio sine|noise|silence] [--measure N [--settle N]] "
                         "MODULE\n");
    return 2;
}

void printCost(const EditorCost& cost, const HostAudio& audio) {
    std::printf("seconds: %.2f\n", cost.seconds);
    std::printf("editor_%%: %.2f\n", cost.editorPercent);
    std::printf("editor_thread_%%: %.2f\n", cost.editorThreadPercent);
    std::printf("audio_%%: %.2f\n", cost.audioPercent);
    std::printf("host_main_%%: %.2f\n", cost.hostMainPercent);
    std::printf("process_%%: %.2f\n", cost.processPercent);
    std::printf("presents: %ld\n", cost.presents);
    std::printf("presents_per_s: %.2f\n", cost.presentsPerSecond);
    std::printf("ms_per_present: %.2f\n", cost.msPerPresent);
    std::printf("audio_blocks: %ld\n", audio.blocks());
    std::printf("audio_finite: %s\n", audio.outputFinite() ? "yes" : "no");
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
    bool audio = false;
    Signal signal = Signal::kSine;
    double measureSeconds = -1.0;
    double settleSeconds = 3.0;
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
        } else if (arg == "--audio" && i + 1 < argc) {
            if (!parseSignal(argv[++i], signal)) return usage();
            audio = true;
        } else if (arg == "--measure" && i + 1 < argc) {
            measureSeconds = std::strtod(argv[++i], nullptr);
            if (!(measureSeconds > 0.0)) return usage();
            audio = true;
        } else if (arg == "--settle" && i + 1 < argc) {
            settleSeconds = std::strtod(argv[++i], nullptr);
            if (!(settleSeconds >= 0.0)) return usage();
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
        const bool measure = measureSeconds > 0.0;
        if ((countFrames || measure) && !captureOpenGlFrames(editor->module(), countFrames))
            std::fprintf(stderr, "the module's frames cannot be read\n");
        std::unique_ptr<HostAudio> host;
        if (audio) host = std::make_unique<HostAudio>(*editor, signal);
        if (!editor->open(window.handle())) {
            std::fprintf(stderr, "the plug-in did not open its editor in the window\n");
            return 1;
        }
        if (measure) {
            window.pumpFor(settleSeconds, [&] { editor->idle(); });
            std::printf("measure: start\n");
            std::fflush(stdout);
            const EditorCost cost = measureEditorCost(window, *editor, *host, measureSeconds);
            std::printf("measure: end\n");
            printCost(cost, *host);
            std::fflush(stdout);
        } else {
            const auto escaped = [&] {
                for (const HostWindow::KeyMessage& key : window.keys())
                    if (key.message == WM_KEYDOWN && key.wParam == VK_ESCAPE) return true;
                return false;
            };
            window.pumpUntil(escaped, seconds < 0 ? 1e9 : seconds, [&] { editor->idle(); });
        }
        if (countFrames) {
            const std::vector<HWND> views = window.children();
            std::printf("frames presented: %d\n", views.empty() ? 0 : presentedFrames(views.front()));
            if (!frameFile.empty() && (views.empty() || !saveBitmap(lastFrame(views.front()), frameFile)))
                std::fprintf(stderr, "no frame to save\n");
        }
        host.reset();
        editor->close();
        window.pumpFor(0.05, [&] { editor->idle(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix-editor-host: %s\n", e.what());
        return 1;
    }
    return 0;
}
