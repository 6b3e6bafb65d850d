// Cost of the preset browser, which keeps no rows: its row list rebuilt from the preset library (the
// categories, then each preset's name and factory flag copied under the library's lock) as on every
// frame and every event while it is open, and the whole view of a frame (the list, the visible rows
// and their display copies), with the five factory presets and 200 user presets in 4 categories.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "editor/dialogs.h"
#include "editor/fake_plugin.h"
#include "editor/tavix_ui.h"

namespace {

void fillLibrary(tx::PresetManager& presets, int userPresets) {
    tx::TavixPresetMgr factory;
    factory.LoadFactoryPresets();
    presets.presets = factory.presets;
    presets.factoryCount = factory.factoryCount;
    const char* categories[] = {"User", "Drums", "Vocals", "Bus"};
    for (int i = 0; i < userPresets; ++i) {
        tx::Preset preset;
        preset.name = "User preset number " + std::to_string(i);
        preset.category = categories[i % 4];
        preset.values = {100, 100, 20, 50, 30, 50, 0, 0};
        presets.presets.push_back(preset);
    }
}

void BM_BrowserList(benchmark::State& state) {
    tx::PresetManager presets;
    fillLibrary(presets, static_cast<int>(state.range(0)));
    std::vector<BrowserItem> items;
    for (auto _ : state) {
        buildBrowserItems(presets, items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["rows"] = static_cast<double>(items.size());
}
BENCHMARK(BM_BrowserList)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_BrowserView(benchmark::State& state) {
    editor_test::FakePlugin plugin(false);
    fillLibrary(plugin.presets, static_cast<int>(state.range(0)));
    TavixUI ui;
    ui.plugin = &plugin;
    openPresetBrowser(ui);
    ui.dialogs.browserScroll = 200.0f;
    PresetBrowserView view;
    for (auto _ : state) {
        buildPresetBrowserView(ui, &plugin, view);
        benchmark::DoNotOptimize(view.rowCount);
    }
    state.counters["visible_rows"] = view.rowCount;
}
BENCHMARK(BM_BrowserView)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
