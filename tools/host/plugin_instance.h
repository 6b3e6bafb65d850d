// One plug-in instance as the offline host drives it, whatever its format. The host calls the
// set-up and state operations on its main thread and startProcessing / process / stopProcessing on
// its audio thread, as a real host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::host {

enum class PluginFormat { kClap, kVst3 };

const char* formatName(PluginFormat format);

struct ParamInfo {
    std::uint32_t id = 0;
    std::string name;
    double minValue = 0.0;
    double maxValue = 1.0;
    double defaultValue = 0.0;
    bool stepped = false;
};

class PluginInstance {
public:
    virtual ~PluginInstance() = default;

    virtual PluginFormat format() const = 0;

    // Parameters, in the plug-in's order, with plain values.
    virtual const std::vector<ParamInfo>& params() const = 0;
    // Index into params() of the parameter with that name (case ignored) or that number; -1 if none.
    int findParam(const std::string& nameOrIndex) const;
    // Plain value as the plug-in reports it now (main thread).
    virtual bool paramValue(int index, double& value) const = 0;
    // Queues a plain value; it reaches the plug-in before the next block (or at once while the
    // instance is not active). False for an unknown index or a value outside the range.
    virtual bool setParam(int index, double plainValue) = 0;

    // Main thread, while not active.
    virtual void activate(double sampleRate, int maxBlock) = 0;
    virtual void deactivate() = 0;
    virtual std::vector<std::uint8_t> saveState() = 0;
    virtual void loadState(const std::vector<std::uint8_t>& state) = 0;

    // Audio thread, between activate and deactivate.
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    // One stereo block; in and out hold two channel pointers each.
    virtual void process(float* const* in, float* const* out, int frames) = 0;

    // Main thread: serves what the plug-in asked to be done there (CLAP's request_callback).
    virtual void idle() {}
};

} // namespace tavix::host
