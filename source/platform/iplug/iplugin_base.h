// The format-independent half of a plug-in: its configuration, parameters, host programs,
// parameter serialisation, state hooks and editor-size bookkeeping.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/iplug/ibyte_chunk.h"
#include "platform/iplug/iparam.h"
#include "platform/iplug/iplug_config.h"
#include "platform/iplug/iplug_constants.h"

namespace iplug {

class IPluginBase {
public:
    // Makes config.nParams undeclared parameters; the editor size starts at the configured size.
    // Throws std::invalid_argument for a negative number of parameters or programs.
    explicit IPluginBase(const Config& config);
    virtual ~IPluginBase();
    IPluginBase(const IPluginBase&) = delete;
    IPluginBase& operator=(const IPluginBase&) = delete;

    // Editor hosting (host's main thread). OpenWindow answers null when no editor could be opened in
    // the host's window, which the formats report to the host as a failure. The defaults: no editor
    // (null); a parent resize with a positive size becomes the current editor size.
    virtual void* OpenWindow(void* pParent);
    virtual void CloseWindow();
    // The host shows or hides the open editor without closing it (CLAP gui show/hide).
    virtual void SetWindowVisible(bool visible);
    virtual void OnParentWindowResize(int width, int height);

    // A parameter changed. The framework calls the three-argument form for every change it applies
    // (host automation, editor edits, state and program recall, resets); its default calls the
    // one-argument form, whose default does nothing. Runs on the thread of the change.
    virtual void OnParamChange(int paramIdx, EParamSource source, int sampleOffset = -1);
    virtual void OnParamChange(int paramIdx);

    // Bounds a size the host proposes; answers true when it was left unchanged. The default keeps
    // it within the configured minimum and maximum.
    virtual bool ConstrainEditorResize(int& width, int& height) const;

    // The state the host keeps. Defaults: the parameter values alone.
    virtual bool SerializeState(IByteChunk& chunk) const;
    virtual int UnserializeState(const IByteChunk& chunk, int startPos);

    // Announces every parameter through OnParamChange with the given source, in index order.
    virtual void OnParamReset(EParamSource source);

    const Config& GetConfig() const { return mConfig; }

    int NParams() const { return static_cast<int>(mParams.size()); }
    // The parameter with that index, or nullptr outside 0..NParams()-1.
    IParam* GetParam(int paramIdx);
    const IParam* GetParam(int paramIdx) const;

    // Appends every parameter's plain value as a little-endian 64-bit float, in index order.
    // Answers false when the chunk could not grow.
    bool SerializeParams(IByteChunk& chunk) const;
    // Reads values from startPos in index order, storing each through IParam::Set (stepped,
    // clamped; a non-finite value leaves the parameter as it was), and stops at the first value that
    // is not wholly within the chunk. Whatever it read, it then announces every parameter with the
    // preset-recall source (OnParamReset). Answers the position after the last value, or -1 when
    // not every value was there (a negative startPos reads nothing).
    int UnserializeParams(const IByteChunk& chunk, int startPos);

    // Declares the next host program: every parameter's value as the parameter serialisation, the
    // named ones as given, the others as they are now. Pairs of (parameter index, value) follow the
    // count, e.g. MakePresetFromNamedParams("Soft", 2, kGain, 50., kMix, 100.). Throws
    // std::invalid_argument when the count disagrees with the pairs, an index is not a parameter
    // or the configured number of programs is already made.
    template <class... Args>
    void MakePresetFromNamedParams(const char* name, int nParamsNamed, Args... pairs) {
        static_assert(sizeof...(Args) % 2 == 0, "give (parameter index, value) pairs");
        static_assert(((std::is_arithmetic_v<Args> || std::is_enum_v<Args>)&&...),
                      "parameter indices and values must be numbers");
        const double flat[] = {static_cast<double>(pairs)..., 0.0};
        MakePresetFromFlatPairs(name, nParamsNamed, flat, static_cast<int>(sizeof...(Args) / 2));
    }

    // Programs made so far (at most the configured number).
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    // The program's name, or nullptr for an index that is not a program.
    const char* GetPresetName(int presetIdx) const;
    // The program's stored serialisation, or nullptr.
    const IByteChunk* GetPresetChunk(int presetIdx) const;
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx.load(std::memory_order_relaxed); }
    // Makes the program current and hands its serialisation to UnserializeState at position 0 (to
    // UnserializeParams when the configuration keeps no chunks). False for an index that is not a
    // program. Exceptions of the plug-in's state reader pass through.
    bool RestorePreset(int presetIdx);

    // The editor size the framework reports to the host. Safe from any thread; the pair is read and
    // written as one value.
    int GetEditorWidth() const;
    int GetEditorHeight() const;
    void GetEditorSize(int& width, int& height) const;
    // Ignored unless both are positive.
    void SetEditorSize(int width, int height);

private:
    struct Preset {
        std::string name;
        IByteChunk chunk;
    };

    void MakePresetFromFlatPairs(const char* name, int nParamsNamed, const double* flatPairs, int nPairs);

    Config mConfig;
    std::vector<std::unique_ptr<IParam>> mParams;
    std::vector<Preset> mPresets;
    std::atomic<int> mCurrentPresetIdx{0};
    std::atomic<std::uint64_t> mEditorSize{0};
};

} // namespace iplug
