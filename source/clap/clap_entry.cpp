// The CLAP module's entry: the exported clap_entry record, the plug-in factory and the one
// plug-in descriptor. Everything after creation is the framework's CLAP base driving Tavix.
#include <atomic>
#include <cstring>

#include "platform/clap/clap_abi.h"
#include "platform/iplug/make_plug.h"
#include "plugin/tavix_plugin.h"

namespace {

const char* const clap_features[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_EQUALIZER,
                                     CLAP_PLUGIN_FEATURE_UTILITY, nullptr};

// One descriptor for the module's whole life: hosts and live instances keep pointers to it, so a
// repeated init must never free or move it.
const clap_plugin_descriptor kPluginDescriptor = {
    CLAP_VERSION,
    "com.VornAudio.Tavix",
    "Tavix",
    "VornAudio",
    "",
    "",
    "",
    "1.0.2",
    "Boids-inspired multi-instance mix self-regulation",
    clap_features,
};

// The descriptor while the module is initialised (null before the first clap_init and after the
// last clap_deinit); init and deinit calls are counted, as CLAP lets a host nest them.
std::atomic<const clap_plugin_descriptor*> gPluginDesc{nullptr};
std::atomic<int> sInitCount{0};

bool clap_init(const char* /*pluginPath*/) {
    try {
        if (sInitCount.fetch_add(1, std::memory_order_acq_rel) == 0)
            gPluginDesc.store(&kPluginDescriptor, std::memory_order_release);
        return true;
    } catch (...) {
        return false;
    }
}

void clap_deinit() {
    int count = sInitCount.load(std::memory_order_acquire);
    while (count > 0 && !sInitCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
    if (count == 1) gPluginDesc.store(nullptr, std::memory_order_release);
}

uint32_t clap_get_plugin_count(const clap_plugin_factory* /*factory*/) {
    return 1;
}

const clap_plugin_descriptor* clap_get_plugin_descriptor(const clap_plugin_factory* /*factory*/,
                                                         uint32_t index) {
    return index == 0 ? gPluginDesc.load(std::memory_order_acquire) : nullptr;
}

const clap_plugin* clap_create_plugin(const clap_plugin_factory* /*factory*/, const clap_host* host,
                                      const char* pluginId) {
    const clap_plugin_descriptor* desc = gPluginDesc.load(std::memory_order_acquire);
    if (!desc || !pluginId || std::strcmp(pluginId, desc->id) != 0) return nullptr;
    iplug::InstanceInfo info;
    info.pluginDescriptor = desc;
    info.host = host;
    Tavix* plug = iplug::TryMakePlug<Tavix>(info);
    return plug ? plug->GetClapPlugin() : nullptr;
}

const clap_plugin_factory clap_factory = {
    clap_get_plugin_count,
    clap_get_plugin_descriptor,
    clap_create_plugin,
};

const void* clap_get_factory(const char* factoryId) {
    if (factoryId && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0) return &clap_factory;
    return nullptr;
}

} // namespace

// The module's only exported symbol.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {
    CLAP_VERSION,
    clap_init,
    clap_deinit,
    clap_get_factory,
};
