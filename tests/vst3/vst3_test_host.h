// The host side of the VST3 tests: byte streams, parameter changes, a host application and a
// component handler, written against our declarations of the binary interface only. The objects
// live on the stack or in the test fixture; their reference counts are tracked but never free them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/vst3/vst3_abi.h"
#include "platform/vst3/vst3_gui.h"
#include "support/gesture_log.h"

namespace vst3::test {

// A reference count that never frees: enough for objects the test owns.
template <class Interface>
class Counted : public Interface {
public:
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    std::atomic<uint32> refs{1};
};

// A growable memory stream. Faults can be switched on to see how the plug-in copes.
class MemoryStream final : public Counted<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IBStream::iid)) {
            addRef();
            *obj = static_cast<IBStream*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        ++reads;
        if (failReads) return kInternalError;
        int64 left = std::max<int64>(0, static_cast<int64>(data.size()) - cursor);
        if (maxReadChunk > 0) left = std::min<int64>(left, maxReadChunk);
        if (readSegment > 0) left = std::min<int64>(left, readSegment - cursor % readSegment);
        const int32 n = static_cast<int32>(std::min<int64>(std::max(0, numBytes), left));
        if (n > 0) std::memcpy(buffer, data.data() + cursor, static_cast<std::size_t>(n));
        cursor += n;
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }

    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (failWrites) return kInternalError;
        int32 n = std::max(0, numBytes);
        if (maxWriteChunk > 0) n = std::min(n, maxWriteChunk);
        if (cursor + n > static_cast<int64>(data.size())) data.resize(static_cast<std::size_t>(cursor + n));
        if (n > 0) std::memcpy(data.data() + cursor, buffer, static_cast<std::size_t>(n));
        cursor += n;
        if (numBytesWritten) *numBytesWritten = n;
        return kResultOk;
    }

    tresult seek(int64 pos, int32 mode, int64* result) override {
        int64 base = 0;
        if (mode == kIBSeekCur) base = cursor;
        if (mode == kIBSeekEnd) base = static_cast<int64>(data.size());
        if (base + pos < 0) return kInvalidArgument;
        cursor = base + pos;
        if (result) *result = cursor;
        return kResultOk;
    }

    tresult tell(int64* pos) override {
        if (!pos || failTell) return kInvalidArgument;
        *pos = cursor;
        return kResultOk;
    }

    std::vector<unsigned char> data;
    int64 cursor = 0;
    int reads = 0;
    bool failReads = false;
    bool failWrites = false;
    bool failTell = false;   // a stream that cannot tell its position (seeking still works)
    int32 maxWriteChunk = 0; // a write takes at most this many bytes (0: all)
    // Short reads, as IBStream allows: a read delivers at most maxReadChunk bytes (0: all asked for), and
    // never reads past the next multiple of readSegment bytes (0: no segments).
    int32 maxReadChunk = 0;
    int64 readSegment = 0;
};

// One parameter's points for a block.
class ParamQueue final : public Counted<Vst::IParamValueQueue> {
public:
    ParamQueue(Vst::ParamID paramId, int32 offset, Vst::ParamValue v) : id(paramId) {
        points.push_back({offset, v});
    }

    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    Vst::ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        sampleOffset = points[static_cast<std::size_t>(index)].offset;
        value = points[static_cast<std::size_t>(index)].value;
        return kResultOk;
    }
    tresult addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) override {
        index = getPointCount();
        points.push_back({sampleOffset, value});
        return kResultOk;
    }

    struct Point {
        int32 offset;
        Vst::ParamValue value;
    };
    Vst::ParamID id;
    std::vector<Point> points;
};

// The parameter changes of one block. Queues are kept in a deque, so pointers to them stay valid.
class ParamChanges final : public Counted<Vst::IParameterChanges> {
public:
    void add(Vst::ParamID id, Vst::ParamValue value, int32 offset = 0) {
        for (auto& q : queues) {
            if (q.id == id) {
                int32 index = 0;
                q.addPoint(offset, value, index);
                return;
            }
        }
        queues.emplace_back(id, offset, value);
    }

    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    Vst::IParamValueQueue* getParameterData(int32 index) override {
        if (index < 0 || index >= getParameterCount()) return nullptr;
        return &queues[static_cast<std::size_t>(index)];
    }
    Vst::IParamValueQueue* addParameterData(const Vst::ParamID&, int32& index) override {
        index = -1;
        return nullptr;
    }

    std::deque<ParamQueue> queues;
};

// A Linux host's run loop that keeps the timers registered with it; the test fires them.
class RunLoop final : public Counted<Linux::IRunLoop> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Linux::IRunLoop::iid)) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        return kNotImplemented;
    }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override {
        timers.push_back(handler);
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
        return kResultOk;
    }
    void fire() {
        for (Linux::ITimerHandler* timer : std::vector<Linux::ITimerHandler*>(timers))
            timer->onTimer();
    }
    std::vector<Linux::ITimerHandler*> timers;
};

// The host context. It offers a run loop too when given one.
class HostApplication final : public Counted<Vst::IHostApplication> {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Vst::IHostApplication::iid)) {
            addRef();
            *obj = static_cast<Vst::IHostApplication*>(this);
            return kResultOk;
        }
        if (runLoop && tuidEqual(iid, Linux::IRunLoop::iid)) return runLoop->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    RunLoop* runLoop = nullptr;
    tresult getName(Vst::String128 name) override {
        const char16 text[] = u"Tavix test host";
        std::copy(std::begin(text), std::end(text), name);
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
};

// Records what the plug-in tells the host. Answers the second handler interface only when asked to.
class ComponentHandler final : public Counted<Vst::IComponentHandler>, public Vst::IComponentHandler2 {
public:
    explicit ComponentHandler(bool withSecondInterface = true) : mSecond(withSecondInterface) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Vst::IComponentHandler::iid)) {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        if (mSecond && tuidEqual(iid, Vst::IComponentHandler2::iid)) {
            addRef();
            *obj = static_cast<Vst::IComponentHandler2*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return Counted<Vst::IComponentHandler>::addRef(); }
    uint32 release() override { return Counted<Vst::IComponentHandler>::release(); }

    tresult beginEdit(Vst::ParamID id) override { return log("begin", id); }
    tresult performEdit(Vst::ParamID id, Vst::ParamValue value) override {
        lastValue = value;
        values.push_back(value);
        return log("perform", id);
    }
    tresult endEdit(Vst::ParamID id) override { return log("end", id); }
    tresult restartComponent(int32 flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }
    tresult setDirty(TBool state) override {
        dirty.push_back(state != 0);
        return kResultOk;
    }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    std::vector<std::string> edits;      // "begin 3", "perform 3", "end 3"
    std::vector<Vst::ParamValue> values; // the value of each perform, in order
    Vst::ParamValue lastValue = -1.0;
    std::vector<int32> restarts;
    std::vector<bool> dirty;

private:
    tresult log(const char* what, Vst::ParamID id) {
        edits.push_back(std::string(what) + " " + std::to_string(id));
        return kResultOk;
    }
    bool mSecond;
};

} // namespace vst3::test
