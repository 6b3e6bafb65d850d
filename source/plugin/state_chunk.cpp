// The state chunk: instance name, editor size, the link group's shared settings and the parameters.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/tavix_plugin.h"

namespace {

constexpr std::int32_t kStateMagic = ('T' << 24) | ('A' << 16) | ('V' << 8) | 'X';
constexpr std::int32_t kStateVersion = 5;

bool editorSizeOk(std::int32_t v) {
    return v >= 100 && v <= 8000;
}

// The group record holds each sound parameter / 100; keeps a value inside its parameter's range.
float clampToParamRange(const iplug::IParam& p, float v) {
    return static_cast<float>(std::clamp(static_cast<double>(v), p.GetMin() * 0.01, p.GetMax() * 0.01));
}

bool allFinite(const float (&values)[tavix::kNumSoundParams]) {
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

} // namespace

bool Tavix::SerializeState(iplug::IByteChunk& chunk) const {
    bool ok = chunk.Put(kStateMagic) >= 0;
    ok = chunk.Put(kStateVersion) >= 0 && ok;

    char name[kInstanceNameSize] = {};
    if (mHasCustomName.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(mNameMutex);
        std::memcpy(name, mInstanceName, sizeof name);
    }
    ok = chunk.PutBytes(name, sizeof name) >= 0 && ok;

    const std::int32_t w = mEditorWidth.load(std::memory_order_relaxed);
    const std::int32_t h = mEditorHeight.load(std::memory_order_relaxed);
    ok = chunk.Put(editorSizeOk(w) ? w : std::int32_t{kEditorDesignWidth}) >= 0 && ok;
    ok = chunk.Put(editorSizeOk(h) ? h : std::int32_t{kEditorDesignHeight}) >= 0 && ok;

    tavix::LinkParamsRecord link;
    std::uint64_t linkVersion = 0;
    bool haveLink = false;
    const tavix::TavixSHM& shm = mEngine.shm;
    const std::uint32_t linkSlot = shm.linkSlot.load(std::memory_order_relaxed);
    if (GetParam(kLinkParams)->Value() >= 0.5 && shm.isOpen() && shm.registry() && linkSlot <= 4) {
        haveLink = tavix::seqGuardedRead(shm.registry()->groups[linkSlot], link, &linkVersion) &&
                   allFinite(link.params);
    }
    if (!haveLink) {
        link = tavix::LinkParamsRecord{};
        linkVersion = 0;
    }
    ok = chunk.Put(std::int32_t{haveLink ? 1 : 0}) >= 0 && ok;
    for (float v : link.params)
        ok = chunk.Put(v) >= 0 && ok;
    ok = chunk.Put(linkVersion) >= 0 && ok;

    return SerializeParams(chunk) && ok;
}

namespace {

// A state chunk read whole before anything of it is applied.
struct ParsedState {
    bool hasName = false;
    char name[kInstanceNameSize] = {};
    bool hasSize = false;
    std::int32_t width = 0, height = 0;
    bool hasLink = false;
    float linkValues[tavix::kNumSoundParams] = {};
    std::uint64_t linkVersion = 0;
    int paramsPos = -1;
};

// Reads the fields of a chunk at `startPos`: the versioned header when the magic is there, else the
// parameters-only form. False when a field or any of the `nParams` parameter values does not lie
// whole within the chunk, or when a link value or a parameter value is not finite.
bool parseState(const iplug::IByteChunk& chunk, int startPos, int nParams, ParsedState& out) {
    if (startPos < 0 || startPos > chunk.Size()) return false;
    std::int32_t magic = 0;
    int pos = startPos;
    if (chunk.Size() - startPos >= 4 && chunk.Get(&magic, startPos) >= 0 && magic == kStateMagic) {
        std::uint32_t version = 0;
        pos = chunk.Get(&version, startPos + 4);
        if (version >= 1) {
            pos = chunk.GetBytes(out.name, sizeof out.name, pos);
            out.hasName = pos >= 0 && out.name[0] != '\0';
            out.name[kInstanceNameSize - 1] = '\0';
        }
        if (version >= 3) {
            pos = chunk.Get(&out.width, pos);
            pos = chunk.Get(&out.height, pos);
            out.hasSize = pos >= 0 && editorSizeOk(out.width) && editorSizeOk(out.height);
        }
        if (version >= 4) {
            std::int32_t flag = 0;
            pos = chunk.Get(&flag, pos);
            pos = chunk.GetBytes(out.linkValues, sizeof out.linkValues, pos);
            // A record holding a value that is not finite is no saved state of ours: the caller refuses
            // the chunk.
            if (pos >= 0 && !allFinite(out.linkValues)) return false;
            out.hasLink = pos >= 0 && flag != 0;
        }
        if (version >= 5) pos = chunk.Get(&out.linkVersion, pos);
    }
    out.paramsPos = pos;
    if (pos < 0 || (chunk.Size() - pos) / 8 < nParams) return false;
    // Every parameter value must be a number: one that is not would leave its parameter as it was while
    // the others change.
    for (int i = 0; i < nParams; ++i) {
        double value = 0.0;
        chunk.Get(&value, pos + 8 * i);
        if (!std::isfinite(value)) return false;
    }
    return true;
}

} // namespace

int Tavix::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    // The whole chunk is checked first: one that ends early or holds a value that is not finite changes
    // nothing at all.
    ParsedState state;
    if (!parseState(chunk, startPos, NParams(), state)) return -1;

    if (state.hasName) {
        {
            std::lock_guard<std::mutex> lock(mNameMutex);
            std::memcpy(mInstanceName, state.name, sizeof state.name);
        }
        mHasCustomName.store(true, std::memory_order_relaxed);
    }
    if (state.hasSize) {
        mEditorWidth.store(state.width, std::memory_order_relaxed);
        mEditorHeight.store(state.height, std::memory_order_relaxed);
        SetEditorSize(state.width, state.height);
    }
    const int end = UnserializeParams(chunk, state.paramsPos);

    if (!state.hasLink) {
        pushParamsToEngine();
        writeNameToSlot();
        return end;
    }

    // The link record: the own sound parameters take it, and the group is offered it.
    float* linkValues = state.linkValues;
    const std::uint64_t linkVersion = state.linkVersion;
    for (int i = 0; i < kNumSoundParams; ++i) {
        iplug::IParam* p = GetParam(kLinkMap[i]);
        p->Set(static_cast<double>(linkValues[i]) * 100.0);
        linkValues[i] = clampToParamRange(*p, linkValues[i]);
    }
    pushParamsToEngine();
    writeNameToSlot();

    tavix::TavixSHM& shm = mEngine.shm;
    const std::uint32_t linkSlot = shm.linkSlot.load(std::memory_order_relaxed);
    tavix::FlockRegistry* reg = shm.registry();
    if (shm.isOpen() && reg && linkSlot <= 4) {
        tavix::RegistryMutex mutex(&reg->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        if (tavix::TavixSHM::tryLockWithRetry(lock)) {
            tavix::LinkGroup& group = reg->groups[linkSlot];
            if (tavix::shmLoad(group.paramsSeq) == 0 || linkVersion >= tavix::shmLoad(group.paramsVersion)) {
                tavix::LinkParamsRecord record;
                std::copy(linkValues, linkValues + kNumSoundParams, record.params);
                tavix::seqGuardedWrite(group, record);
                tavix::shmStore(group.paramsVersion, linkVersion);
            }
        }
    }
    return end;
}
