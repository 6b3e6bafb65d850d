// A host built from other sources: its objects have the binary layout of the interfaces but types the
// module has never seen. Everything the module calls across the interface (context, run loop,
// component handler, parameter changes, streams) must work on such objects, also in the
// sanitizer build, whose check of dynamic types would otherwise stop the module.
#include <cstring>
#include <vector>

#include "vst3/vst3_module_host.h"

// The other host's own declarations: the same functions in the same order, other names.
namespace othersdk {

using vst3::int32;
using vst3::int64;
using vst3::tresult;
using vst3::uint32;

// The slots come in the same order as the interface's base (query, add a reference, release), so a
// pointer to any object built on this type can be handed to the module through across.
struct Unknown {
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

// Read, write, seek and tell follow the three base slots in that order, which is the layout the
// module expects of a stream.
struct Stream : Unknown {
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

struct ValueQueue : Unknown {
    virtual uint32 getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, double& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, double value, int32& index) = 0;
};

// Queues are handed out as this host's own queue type; the module reaches their functions only
// through the shared slot order.
struct Changes : Unknown {
    virtual int32 getParameterCount() = 0;
    virtual ValueQueue* getParameterData(int32 index) = 0;
    virtual ValueQueue* addParameterData(const uint32& id, int32& index) = 0;
};

// Two unrelated bases, so an object deriving from both carries two separate tables; the second
// begins at a different address from the first.
struct Handler : Unknown {
    virtual tresult beginEdit(uint32 id) = 0;
    virtual tresult performEdit(uint32 id, double value) = 0;
    virtual tresult endEdit(uint32 id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
};

struct Handler2 : Unknown {
    virtual tresult setDirty(vst3::TBool state) = 0;
    virtual tresult requestOpenEditor(const char* name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};

struct Application : Unknown {
    virtual tresult getName(char16_t* name) = 0;
    virtual tresult createInstance(char* cid, char* iid, void** obj) = 0;
};

struct RunLoop : Unknown {
    virtual tresult registerEventHandler(void* handler, int fd) = 0;
    virtual tresult unregisterEventHandler(void* handler) = 0;
    virtual tresult registerTimer(vst3::Linux::ITimerHandler* handler, vst3::uint64 ms) = 0;
    virtual tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) = 0;
};

} // namespace othersdk

namespace vst3::test {
namespace {

// Compares the first 16 bytes; both identifiers must hold at least that many.
bool sameIid(const char* a, const Uid& b) {
    return std::memcmp(a, b.data(), 16) == 0;
}

// refs starts at 1 for the reference the test itself holds; release never deletes, because every
// object lives on the stack, and the test checks that each count returns to 1.
template <class Interface>
class Counted : public Interface {
public:
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    uint32 refs = 1;
};

class ForeignStream final : public Counted<othersdk::Stream> {
public:
    tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    // take is clamped to what is left from pos; for example 28 bytes, pos 20 and a request of 16
    // give 8. At the end it reads 0 bytes and still answers kResultOk, so only a read of nothing
    // marks the end.
    tresult read(void* buffer, int32 n, int32* got) override {
        const int32 take = std::max(0, std::min(n, static_cast<int32>(bytes.size() - pos)));
        std::memcpy(buffer, bytes.data() + pos, static_cast<std::size_t>(take));
        pos += static_cast<std::size_t>(take);
        if (got) *got = take;
        return kResultOk;
    }
    // Appends whatever pos is, so writing after a seek does not overwrite.
    tresult write(void* buffer, int32 n, int32* written) override {
        const auto* b = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), b, b + n);
        if (written) *written = n;
        return kResultOk;
    }
    // The mode is ignored: every seek is taken as an absolute position.
    tresult seek(int64 to, int32, int64* result) override {
        pos = static_cast<std::size_t>(to);
        if (result) *result = to;
        return kResultOk;
    }
    tresult tell(int64* at) override {
        *at = static_cast<int64>(pos);
        return kResultOk;
    }
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

class ForeignQueue final : public Counted<othersdk::ValueQueue> {
public:
    // Each queue holds exactly one point, at sample offset 0 with the given value; addPoint
    // refuses, so the module can only read it.
    ForeignQueue(uint32 paramId, double v) : id(paramId), value(v) {}
    tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 getParameterId() override { return id; }
    int32 getPointCount() override { return 1; }
    tresult getPoint(int32, int32& offset, double& v) override {
        offset = 0;
        v = value;
        return kResultOk;
    }
    tresult addPoint(int32, double, int32&) override { return kResultFalse; }
    uint32 id;
    double value;
};

class ForeignChanges final : public Counted<othersdk::Changes> {
public:
    tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    // index must be below getParameterCount; the returned pointer points into queues, so the
    // vector must not grow while the module holds it.
    othersdk::ValueQueue* getParameterData(int32 index) override {
        return &queues[static_cast<std::size_t>(index)];
    }
    othersdk::ValueQueue* addParameterData(const uint32&, int32&) override { return nullptr; }
    std::vector<ForeignQueue> queues;
};

// One count, refs, serves both interfaces, since both share this single object.
class ForeignHandler final : public othersdk::Handler, public othersdk::Handler2 {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        // The reference is added before the second interface is handed out; with the one from
        // setComponentHandler this brings refs from 1 to 3.
        if (sameIid(iid, Vst::IComponentHandler2::iid)) {
            ++refs;
            *obj = static_cast<othersdk::Handler2*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    tresult beginEdit(uint32) override { return kResultOk; }
    tresult performEdit(uint32, double) override { return kResultOk; }
    tresult endEdit(uint32) override { return kResultOk; }
    // Flags are added up, so a single restart with kParamValuesChanged leaves restarts equal to
    // that flag.
    tresult restartComponent(int32 flags) override {
        restarts += flags;
        return kResultOk;
    }
    tresult setDirty(TBool) override { return kResultOk; }
    tresult requestOpenEditor(const char*) override { return kResultFalse; }
    tresult startGroupEdit() override { return kResultFalse; }
    tresult finishGroupEdit() override { return kResultFalse; }
    uint32 refs = 1;
    int32 restarts = 0;
};

class ForeignRunLoop final : public Counted<othersdk::RunLoop> {
public:
    tresult queryInterface(const char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    tresult registerEventHandler(void*, int) override { return kNotImplemented; }
    tresult unregisterEventHandler(void*) override { return kNotImplemented; }
    // Only the last timer registered is kept; it is what the test calls as the host's main thread.
    tresult registerTimer(Linux::ITimerHandler* handler, uint64) override {
        timer = handler;
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        // A handler that is not the stored one leaves the stored one in place.
        if (handler == timer) timer = nullptr;
        return kResultOk;
    }
    Linux::ITimerHandler* timer = nullptr;
};

class ForeignApplication final : public Counted<othersdk::Application> {
public:
    tresult queryInterface(const char* iid, void** obj) override {
        // The run loop is a member of the context, so it lives as long as the context does; its
        // count rises with each reference handed out.
        if (sameIid(iid, Linux::IRunLoop::iid)) {
            loop.addRef();
            *obj = static_cast<othersdk::RunLoop*>(&loop);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // Writes an empty name: one terminating zero.
    tresult getName(char16_t* name) override {
        name[0] = 0;
        return kResultOk;
    }
    tresult createInstance(char*, char*, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    ForeignRunLoop loop;
};

// The binary interface carries the pointers as they are.
template <class To, class From>
To* across(From* object) {
    return reinterpret_cast<To*>(object);
}

using Vst3ForeignHost = ModuleTest;

TEST_F(Vst3ForeignHost, EveryCallIntoTheHostsObjectsWorks) {
    ForeignApplication context;
    ForeignHandler handler;
    {
        // The context must be cast to its base before across; the count rising to 2 shows the
        // instance keeps one reference.
        Instance plug(factory, across<FUnknown>(static_cast<othersdk::Unknown*>(&context)));
        ASSERT_TRUE(plug.ok());
        EXPECT_EQ(context.refs, 2u);
        ASSERT_NE(context.loop.timer, nullptr) << "the run loop of the host's context";
        ASSERT_EQ(plug.controller->setComponentHandler(
                      across<Vst::IComponentHandler>(static_cast<othersdk::Handler*>(&handler))),
                  kResultOk);
        EXPECT_EQ(handler.refs, 3u) << "both handler interfaces are kept";

        ASSERT_EQ(plug.setup(Vst::kSample32, 512), kResultOk);
        ASSERT_EQ(plug.processor->setProcessing(1), kResultOk);
        StereoBlock<float> block(512);
        ForeignChanges changes;
        changes.queues.emplace_back(0, 0.5);         // Intensity 150 %
        changes.queues.emplace_back(kBypassId, 0.0); // the host's bypass off
        block.fill(0);
        // The changes arrive as this host's types; the first queue sets parameter 0 to the
        // normalized value 0.5.
        ASSERT_EQ(block.run(plug.processor, across<Vst::IParameterChanges>(&changes)), kResultOk);
        EXPECT_DOUBLE_EQ(plug.param(0), 0.5);

        // Choosing a program through the controller makes the module ask the handler to restart,
        // which the flag count records.
        ASSERT_EQ(plug.controller->setParamNormalized(kProgramId, 1.0), kResultOk);
        EXPECT_EQ(handler.restarts, Vst::kParamValuesChanged);

        ForeignStream saved;
        ASSERT_EQ(plug.component->getState(across<IBStream>(&saved)), kResultOk);
        EXPECT_EQ(saved.bytes.size(), static_cast<std::size_t>(kStateSize));
        saved.pos = 0;
        // The state is read back from the start of the same bytes just written.
        ASSERT_EQ(plug.component->setState(across<IBStream>(&saved)), kResultOk);
        EXPECT_EQ(saved.pos, static_cast<std::size_t>(kStateSize));

        context.loop.timer->onTimer(); // the host's main thread
        // Closing the instance removes its timer from the run loop, which clears the stored
        // handler.
        plug.close();
        EXPECT_EQ(context.loop.timer, nullptr);
    }
    // Once the instance is gone, every object is back to the single reference the test holds, so
    // each reference the module took was released.
    EXPECT_EQ(context.refs, 1u);
    EXPECT_EQ(context.loop.refs, 1u);
    EXPECT_EQ(handler.refs, 1u);
}

} // namespace
} // namespace vst3::test
