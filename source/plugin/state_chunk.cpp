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

int Tavix::UnserializeState(const iplug::IByteChunk& chunk, int startPos) {
    std::int32_t magic = 0;
    if (startPos < 0 || chunk.Size() - startPos < 4 || chunk.Get(&magic, startPos) < 0 ||
        magic != kStateMagic) {
        const int end = UnserializeParams(chunk, startPos);
        pushParamsToEngine();
        writeNameToSlot();
        return end;
    }
    if (chunk.Size() - startPos < 8) {
        const int end = UnserializeParams(chunk, -1);
        pushParamsToEngine();
        writeNameToSlot();
        return end;
    }
    std::uint32_t version = 0;
    chunk.Get(&version, startPos + 4);

    int pos = startPos + 8;
    bool haveLink = false;
    float linkValues[tavix::kNumSoundParams] = {};
    std::uint64_t linkVersion = 0;

    if (version >= 1) {
        char name[kInstanceNameSize];
        pos = chunk.GetBytes(name, sizeof name, pos);
        if (pos >= 0 && name[0] != '\0') {
            name[kInstanceNameSize - 1] = '\0';
            {
                std::lock_guard<std::mutex> lock(mNameMutex);
                std::memcpy(mInstanceName, name, sizeof name);
            }
            mHasCustomName.store(true, std::memory_order_relaxed);
        }
    }
    if (version >= 3) {
        std::int32_t w = 0, h = 0;
        pos = chunk.Get(&w, pos);
        pos = chunk.Get(&h, pos);
        if (pos >= 0 && editorSizeOk(w) && editorSizeOk(h)) {
            mEditorWidth.store(w, std::memory_order_relaxed);
            mEditorHeight.store(h, std::memory_order_relaxed);
            SetEditorSize(w, h);
        }
    }
    if (version >= 4) {
        std::int32_t flag = 0;
        pos = chunk.Get(&flag, pos);
        pos = chunk.GetBytes(linkValues, sizeof linkValues, pos);
        // A record holding a value that is not finite would carry NaN into the group: treat it as absent.
        haveLink = pos >= 0 && flag != 0 && allFinite(linkValues);
    }
    if (version >= 5) {
        std::uint64_t v = 0;
        pos = chunk.Get(&v, pos);
        if (pos >= 0) linkVersion = v;
    }

    const int end = UnserializeParams(chunk, pos);

    if (!haveLink) {
        pushParamsToEngine();
        writeNameToSlot();
        return end;
    }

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
                std::copy(std::begin(linkValues), std::end(linkValues), record.params);
                tavix::seqGuardedWrite(group, record);
                tavix::shmStore(group.paramsVersion, linkVersion);
            }
        }
    }
    return end;
}
