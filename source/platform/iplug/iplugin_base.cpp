/*
 * Implements the format-independent plug-in base. Parameter values are serialised as a plain run
 * of doubles, and the same bytes serve as the default host state and as each program's stored
 * chunk. RestorePreset feeds such a chunk back through UnserializeState or UnserializeParams,
 * which announce every parameter afterwards. The editor size lives in one 64-bit atomic so that
 * width and height always travel together.
 */
#include "platform/iplug/iplugin_base.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace iplug {

namespace {

// Width goes in the high 32 bits and height in the low 32, e.g. 800 x 600 gives
// 0x00000320'00000258. Casting through uint32 first keeps a negative height from sign-extending
// into the width bits.
std::uint64_t packSize(int width, int height) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(width)) << 32) |
           static_cast<std::uint32_t>(height);
}

} // namespace

IPluginBase::IPluginBase(const Config& config) : mConfig(config) {
    if (config.nParams < 0) throw std::invalid_argument("negative number of parameters");
    if (config.nPresets < 0) throw std::invalid_argument("negative number of programs");
    // Each slot gets its own heap parameter, so IParam pointers handed out by GetParam stay valid
    // while the vector exists.
    mParams.reserve(static_cast<std::size_t>(config.nParams));
    for (int i = 0; i < config.nParams; ++i)
        mParams.push_back(std::make_unique<IParam>());
    mPresets.reserve(static_cast<std::size_t>(config.nPresets));
    mEditorSize.store(packSize(config.plugWidth, config.plugHeight), std::memory_order_relaxed);
}

IPluginBase::~IPluginBase() = default;

void* IPluginBase::OpenWindow(void*) {
    return nullptr;
}

void IPluginBase::CloseWindow() {}

void IPluginBase::SetWindowVisible(bool) {}

void IPluginBase::OnParentWindowResize(int width, int height) {
    SetEditorSize(width, height);
}

void IPluginBase::OnParamChange(int paramIdx, EParamSource, int) {
    OnParamChange(paramIdx);
}

void IPluginBase::OnParamChange(int) {}

// A bound of 0 or less leaves that side open. The minimum is applied before the maximum, so the
// maximum wins when they conflict. E.g. min 400, max 1200, width 300 becomes 400 and the call
// answers false.
bool IPluginBase::ConstrainEditorResize(int& width, int& height) const {
    const int w = width;
    const int h = height;
    if (mConfig.plugMinWidth > 0) width = std::max(width, mConfig.plugMinWidth);
    if (mConfig.plugMaxWidth > 0) width = std::min(width, mConfig.plugMaxWidth);
    if (mConfig.plugMinHeight > 0) height = std::max(height, mConfig.plugMinHeight);
    if (mConfig.plugMaxHeight > 0) height = std::min(height, mConfig.plugMaxHeight);
    return width == w && height == h;
}

bool IPluginBase::SerializeState(IByteChunk& chunk) const {
    return SerializeParams(chunk);
}

int IPluginBase::UnserializeState(const IByteChunk& chunk, int startPos) {
    return UnserializeParams(chunk, startPos);
}

void IPluginBase::OnParamReset(EParamSource source) {
    for (int i = 0; i < NParams(); ++i)
        OnParamChange(i, source, -1);
}

IParam* IPluginBase::GetParam(int paramIdx) {
    if (paramIdx < 0 || paramIdx >= NParams()) return nullptr;
    return mParams[static_cast<std::size_t>(paramIdx)].get();
}

const IParam* IPluginBase::GetParam(int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= NParams()) return nullptr;
    return mParams[static_cast<std::size_t>(paramIdx)].get();
}

// Stops at the first value the chunk cannot take, so the values already put stay in the chunk.
bool IPluginBase::SerializeParams(IByteChunk& chunk) const {
    for (const auto& param : mParams) {
        const double value = param->Value();
        if (chunk.Put(&value) < 0) return false;
    }
    return true;
}

// Parameters read before a short chunk keep their new values, and OnParamReset still announces all
// of them.
int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos) {
    int pos = startPos;
    for (auto& param : mParams) {
        double value = 0.0;
        pos = chunk.Get(&value, pos);
        if (pos < 0) break;
        param->Set(value);
    }
    OnParamReset(kPresetRecall);
    return pos;
}

// Starting from the current values is what leaves unnamed parameters as they are. A repeated index
// keeps its last value.
void IPluginBase::MakePresetFromFlatPairs(const char* name, int nParamsNamed, const double* flatPairs,
                                          int nPairs) {
    if (nParamsNamed != nPairs)
        throw std::invalid_argument("program: the count differs from the (index, value) pairs given");
    if (NPresets() >= mConfig.nPresets) throw std::invalid_argument("program: more programs than configured");

    std::vector<double> values(mParams.size());
    for (std::size_t i = 0; i < mParams.size(); ++i)
        values[i] = mParams[i]->Value();
    for (int k = 0; k < nPairs; ++k) {
        const double index = flatPairs[2 * k];
        // Written as a negated test so that NaN fails it too; 2.5, -1 and NParams() are all
        // rejected.
        if (!(index >= 0.0 && index < NParams() && index == std::floor(index)))
            throw std::invalid_argument("program: not a parameter index");
        values[static_cast<std::size_t>(index)] = flatPairs[2 * k + 1];
    }

    // Nothing is appended until every check has passed, so a throw leaves the programs unchanged.
    Preset preset;
    preset.name = name ? name : "";
    for (const double value : values) {
        if (preset.chunk.Put(&value) < 0) throw std::bad_alloc();
    }
    mPresets.push_back(std::move(preset));
}

const char* IPluginBase::GetPresetName(int presetIdx) const {
    if (presetIdx < 0 || presetIdx >= NPresets()) return nullptr;
    return mPresets[static_cast<std::size_t>(presetIdx)].name.c_str();
}

const IByteChunk* IPluginBase::GetPresetChunk(int presetIdx) const {
    if (presetIdx < 0 || presetIdx >= NPresets()) return nullptr;
    return &mPresets[static_cast<std::size_t>(presetIdx)].chunk;
}

bool IPluginBase::RestorePreset(int presetIdx) {
    const IByteChunk* chunk = GetPresetChunk(presetIdx);
    if (!chunk) return false;
    // The index is stored before reading, so it has already changed if the state reader throws.
    mCurrentPresetIdx.store(presetIdx, std::memory_order_relaxed);
    if (mConfig.plugDoesChunks)
        UnserializeState(*chunk, 0);
    else
        UnserializeParams(*chunk, 0);
    return true;
}

int IPluginBase::GetEditorWidth() const {
    int width = 0;
    int height = 0;
    GetEditorSize(width, height);
    return width;
}

int IPluginBase::GetEditorHeight() const {
    int width = 0;
    int height = 0;
    GetEditorSize(width, height);
    return height;
}

void IPluginBase::GetEditorSize(int& width, int& height) const {
    const std::uint64_t packed = mEditorSize.load(std::memory_order_relaxed);
    width = static_cast<int>(static_cast<std::uint32_t>(packed >> 32));
    height = static_cast<int>(static_cast<std::uint32_t>(packed));
}

void IPluginBase::SetEditorSize(int width, int height) {
    // Rejecting non-positive sizes keeps a zero or negative host size out of the packed value.
    if (width < 1 || height < 1) return;
    mEditorSize.store(packSize(width, height), std::memory_order_relaxed);
}

} // namespace iplug
