// The framework's VST3 base in-process, with a small plug-in of its own: the exception barrier, the
// delivery of editor requests to the host, and the text and stream helpers.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/iplug/iplug_vst3.h"
#include "platform/iplug/iplug_vst3_support.h"
#include "vst3/vst3_test_host.h"

namespace {

using namespace vst3;
using namespace vst3::test;
using iplug::IPlugVST3;
using tavix::test::gestureFault;

iplug::Config testConfig() {
    iplug::Config c;
    c.nParams = 3;
    c.nPresets = 2;
    c.channelIOStr = "2-2";
    c.pluginName = "Test";
    return c;
}

// Three parameters and two programs; each hook can be made to throw.
class TestPlug final : public IPlugVST3 {
public:
    TestPlug() : IPlugVST3(iplug::InstanceInfo{}, testConfig()) {
        GetParam(0)->InitDouble("Gain", 0.0, -10.0, 10.0, 0.1, "dB");
        GetParam(1)->InitInt("Mode", 0, 0, 3);
        GetParam(2)->InitBool("Flag", false);
        MakePresetFromNamedParams("A", 1, 0, 5.0);
        MakePresetFromNamedParams("B", 1, 1, 2.0);
    }

    void OnReset() override {
        if (throwInReset) throw std::runtime_error("reset");
    }
    void OnParamChange(int index) override {
        if (throwInParamChange) throw std::runtime_error("param");
        changes.push_back(index);
    }
    bool SerializeState(iplug::IByteChunk& chunk) const override {
        if (throwInSerialize) throw std::runtime_error("save");
        return IPlugVST3::SerializeState(chunk);
    }
    int UnserializeState(const iplug::IByteChunk& chunk, int pos) override {
        if (throwInUnserialize) throw std::bad_alloc();
        return IPlugVST3::UnserializeState(chunk, pos);
    }
    void ProcessBlock(double** inputs, double** outputs, int n) override {
        if (throwInProcess) throw std::runtime_error("block");
        for (int c = 0; c < 2; ++c) {
            if (!outputs[c]) continue;
            for (int i = 0; i < n; ++i)
                outputs[c][i] = inputs[c] ? 0.5 * inputs[c][i] : 0.0;
        }
    }

    using IPlugVST3::DrainHostNotifications;
    using IPlugVST3::OnParamChange;

    bool throwInReset = false;
    bool throwInParamChange = false;
    bool throwInSerialize = false;
    bool throwInUnserialize = false;
    bool throwInProcess = false;
    std::vector<int> changes;
};

struct PlugDeleter {
    void operator()(TestPlug* p) const { p->release(); }
};
using PlugPtr = std::unique_ptr<TestPlug, PlugDeleter>;

PlugPtr makePlug() {
    return PlugPtr(new TestPlug());
}

tresult runBlock(TestPlug& plug, std::vector<double>& l, std::vector<double>& r, std::vector<double>& outL,
                 std::vector<double>& outR, Vst::IParameterChanges* changes = nullptr) {
    double* in[2] = {l.data(), r.data()};
    double* out[2] = {outL.data(), outR.data()};
    Vst::AudioBusBuffers inBus{};
    Vst::AudioBusBuffers outBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers64 = in;
    outBus.numChannels = 2;
    outBus.channelBuffers64 = out;
    Vst::ProcessData data{};
    data.symbolicSampleSize = Vst::kSample64;
    data.numSamples = static_cast<int32>(l.size());
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return static_cast<Vst::IAudioProcessor&>(plug).process(data);
}

TEST(Vst3Base, ExceptionsBecomeErrorCodes) {
    auto plug = makePlug();
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample64, 64, 48000.0};

    plug->throwInReset = true;
    EXPECT_EQ(plug->setupProcessing(setup), kInternalError);
    EXPECT_EQ(plug->setProcessing(0), kInternalError);
    plug->throwInReset = false;
    EXPECT_EQ(plug->setupProcessing(setup), kResultOk);

    MemoryStream stream;
    plug->throwInSerialize = true;
    EXPECT_EQ(plug->getState(&stream), kInternalError);
    plug->throwInSerialize = false;
    ASSERT_EQ(plug->getState(&stream), kResultOk);

    plug->throwInUnserialize = true;
    stream.cursor = 0;
    EXPECT_EQ(plug->setState(&stream), kInternalError);
    EXPECT_EQ(plug->setParamNormalized(IPlugVST3::kProgramParamId, 1.0), kInternalError);
    plug->throwInUnserialize = false;

    plug->throwInParamChange = true;
    EXPECT_EQ(plug->setParamNormalized(0, 0.75), kInternalError);
    std::vector<double> l(64, 0.5), r(64, -0.5), outL(64), outR(64);
    ParamChanges changes;
    changes.add(0, 0.25);
    EXPECT_EQ(runBlock(*plug, l, r, outL, outR, &changes), kInternalError);
    plug->throwInParamChange = false;

    // A block that throws passes its audio through, and so does every block until the next reset.
    plug->throwInProcess = true;
    EXPECT_EQ(runBlock(*plug, l, r, outL, outR), kResultOk);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);
    plug->throwInProcess = false;
    EXPECT_EQ(runBlock(*plug, l, r, outL, outR), kResultOk);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(plug->setupProcessing(setup), kResultOk);
    EXPECT_EQ(runBlock(*plug, l, r, outL, outR), kResultOk);
    EXPECT_EQ(outL, std::vector<double>(64, 0.25));
}

TEST(Vst3Base, EditorRequestsReachTheHostWhenDrained) {
    auto plug = makePlug();
    ComponentHandler handler;
    ASSERT_EQ(plug->setComponentHandler(&handler), kResultOk);

    ASSERT_TRUE(plug->SendParameterValueFromUI(1, 2.0 / 3.0));
    EXPECT_TRUE(handler.edits.empty()); // nothing reaches the host off its main thread
    EXPECT_EQ(plug->DrainHostNotifications(), 1);
    EXPECT_EQ(handler.edits, (std::vector<std::string>{"begin 1", "perform 1", "end 1"}));
    EXPECT_DOUBLE_EQ(handler.lastValue, 2.0 / 3.0);

    handler.edits.clear();
    plug->QueueHostNotification({iplug::EHostNotification::kBeginEdit, 0});
    plug->QueueHostNotification({iplug::EHostNotification::kPerformEdit, 0, 0.75});
    plug->QueueHostNotification({iplug::EHostNotification::kEndEdit, 0});
    plug->QueueHostNotification({iplug::EHostNotification::kValuesChanged});
    plug->QueueHostNotification({iplug::EHostNotification::kDirty});
    plug->QueueHostNotification({iplug::EHostNotification::kResize, -1, 0.0, 800, 500});
    plug->DrainHostNotifications();
    EXPECT_EQ(handler.edits, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));
    EXPECT_EQ(handler.restarts, std::vector<int32>{Vst::kParamValuesChanged});
    EXPECT_EQ(handler.dirty, std::vector<bool>{true});

    // A host without the second handler interface is not told about "dirty".
    ComponentHandler plain(false);
    ASSERT_EQ(plug->setComponentHandler(&plain), kResultOk);
    EXPECT_EQ(handler.refs.load(), 1u);
    plug->QueueHostNotification({iplug::EHostNotification::kDirty});
    plug->DrainHostNotifications();
    EXPECT_TRUE(plain.dirty.empty());

    // Without a handler the requests are dropped.
    ASSERT_EQ(plug->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(plain.refs.load(), 1u);
    plug->SendParameterValueFromUI(0, 0.1);
    EXPECT_EQ(plug->DrainHostNotifications(), 1);
}

TEST(Vst3Base, EditorGesturesReachTheHandlerWholeAndInOrder) {
    ComponentHandler handler; // outlives the plug-in that holds it
    auto plug = makePlug();
    ASSERT_EQ(plug->setComponentHandler(&handler), kResultOk);
    const auto drained = [&] {
        plug->DrainHostNotifications();
        std::vector<std::string> edits = handler.edits;
        handler.edits.clear();
        return edits;
    };
    using Log = std::vector<std::string>;

    // A drag: its values inside one gesture; values still waiting together reach the host as the
    // last of them.
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.25);
    EXPECT_EQ(drained(), (Log{"begin 0", "perform 0"}));
    plug->SendParameterValueFromUI(0, 0.5);
    plug->SendParameterValueFromUI(0, 0.75);
    plug->EndInformHostOfParamChangeFromUI(0);
    EXPECT_EQ(drained(), (Log{"perform 0", "end 0"}));
    EXPECT_DOUBLE_EQ(handler.lastValue, 0.75);

    // A second begin on an open gesture and an end on a closed one do nothing.
    plug->BeginInformHostOfParamChangeFromUI(1);
    plug->BeginInformHostOfParamChangeFromUI(1);
    plug->SendParameterValueFromUI(1, 1.0 / 3.0);
    plug->EndInformHostOfParamChangeFromUI(1);
    plug->EndInformHostOfParamChangeFromUI(1);
    EXPECT_EQ(drained(), (Log{"begin 1", "perform 1", "end 1"}));

    // Gestures on several parameters at once (a recall), and a single edit of a parameter whose
    // gesture is open, which is one more value of that gesture.
    for (int i = 0; i < 3; ++i)
        plug->BeginInformHostOfParamChangeFromUI(i);
    for (int i = 0; i < 3; ++i)
        plug->SendParameterValueFromUI(i, 0.0);
    plug->QueueHostNotification({iplug::EHostNotification::kParamValue, 2, 1.0});
    for (int i = 0; i < 3; ++i)
        plug->EndInformHostOfParamChangeFromUI(i);
    EXPECT_EQ(drained(), (Log{"begin 0", "begin 1", "begin 2", "perform 0", "perform 1", "perform 2",
                              "perform 2", "end 0", "end 1", "end 2"}));
    EXPECT_DOUBLE_EQ(handler.lastValue, 1.0);

    // What an editor left open ends when it is gone.
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.1);
    plug->EndOpenGesturesFromUI();
    EXPECT_EQ(drained(), (Log{"begin 0", "perform 0", "end 0"}));
}

// The queue holds 256 edits. When the host's main thread does not come by for a while, it loses what
// does not fit; the host still never sees a gesture nested, a value outside one, or one left open.
TEST(Vst3Base, AQueueThatLostEditsStillHandsTheHostWholeGestures) {
    ComponentHandler handler; // outlives the plug-in that holds it
    auto plug = makePlug();
    ASSERT_EQ(plug->setComponentHandler(&handler), kResultOk);
    const auto drainAll = [&] {
        while (plug->DrainHostNotifications() > 0) {
        }
    };
    const auto flood = [&] {
        for (int i = 0; i < 600; ++i)
            plug->SendParameterValueFromUI(1 + i % 2, (i % 7) / 7.0);
    };

    // The end of a gesture is lost.
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.2);
    flood();
    plug->SendParameterValueFromUI(0, 0.4);
    plug->EndInformHostOfParamChangeFromUI(0);
    drainAll();
    EXPECT_EQ(gestureFault(handler.edits), "");
    EXPECT_EQ(handler.restarts, std::vector<int32>{Vst::kParamValuesChanged}) << "the host reads every value";
    handler.edits.clear();

    // The begin is lost, while the editor's gesture goes on past the drain.
    flood();
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.6);
    drainAll();
    plug->SendParameterValueFromUI(0, 0.8);
    plug->BeginInformHostOfParamChangeFromUI(0);
    drainAll();
    EXPECT_EQ(handler.edits.back(), "perform 0");
    plug->EndInformHostOfParamChangeFromUI(0);
    drainAll();
    EXPECT_EQ(gestureFault(handler.edits), "");
    EXPECT_EQ(handler.edits.back(), "end 0");
    EXPECT_DOUBLE_EQ(handler.lastValue, 0.8);
}

TEST(Vst3Base, AHandlerReplacedOrReleasedInAGestureSeesItsEnd) {
    ComponentHandler first, second;
    auto plug = makePlug();
    ASSERT_EQ(plug->initialize(nullptr), kResultOk);
    ASSERT_EQ(plug->setComponentHandler(&first), kResultOk);
    plug->BeginInformHostOfParamChangeFromUI(0);
    plug->SendParameterValueFromUI(0, 0.3);
    plug->DrainHostNotifications();
    ASSERT_EQ(plug->setComponentHandler(&second), kResultOk);
    EXPECT_EQ(first.edits, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));

    // The drag goes on: the new handler sees a gesture begin with its next value.
    plug->SendParameterValueFromUI(0, 0.4);
    plug->EndInformHostOfParamChangeFromUI(0);
    plug->BeginInformHostOfParamChangeFromUI(1);
    plug->DrainHostNotifications();
    EXPECT_EQ(second.edits, (std::vector<std::string>{"begin 0", "perform 0", "end 0", "begin 1"}));
    // Terminated in the middle of that gesture: the handler sees its end before it is let go.
    EXPECT_EQ(plug->terminate(), kResultOk);
    EXPECT_EQ(second.edits.back(), "end 1");
    EXPECT_EQ(gestureFault(second.edits), "");
}

// A host hands the editor's values back to the processor; a value the parameter holds already is not
// announced again (so that a preset applied in the editor is not marked modified by its echo).
TEST(Vst3Base, AHostValueThatChangesNothingIsNotAnnouncedAgain) {
    auto plug = makePlug();
    ASSERT_EQ(plug->setParamNormalized(0, 0.75), kResultOk);
    ASSERT_EQ(plug->setParamNormalized(0, 0.75), kResultOk);
    EXPECT_EQ(plug->changes, std::vector<int>{0});
    std::vector<double> l(64, 0.5), r(64, -0.5), outL(64), outR(64);
    ParamChanges same;
    same.add(0, 0.75);
    same.add(1, 1.0 / 3.0);
    EXPECT_EQ(runBlock(*plug, l, r, outL, outR, &same), kResultOk);
    EXPECT_EQ(plug->changes, (std::vector<int>{0, 1})) << "only Mode changed";
    EXPECT_DOUBLE_EQ(plug->GetParam(1)->Value(), 1.0);
}

TEST(Vst3Base, HostEditsReachThePlugInWithTheirValues) {
    auto plug = makePlug();
    ASSERT_EQ(plug->setParamNormalized(0, 0.75), kResultOk);
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 5.0);
    EXPECT_EQ(plug->changes, std::vector<int>{0});
    ASSERT_EQ(plug->setParamNormalized(1, 2.0), kResultOk); // clamped to 1
    EXPECT_EQ(plug->GetParam(1)->Value(), 3.0);

    // Programs come through the controller: all parameters are announced.
    plug->changes.clear();
    ASSERT_EQ(plug->setParamNormalized(IPlugVST3::kProgramParamId, 0.4), kResultOk); // program 0
    EXPECT_DOUBLE_EQ(plug->GetParam(0)->Value(), 5.0);
    EXPECT_EQ(plug->GetParam(1)->Value(), 0.0);
    EXPECT_EQ(plug->changes, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(plug->setParamNormalized(IPlugVST3::kProgramParamId, 0.6), kResultOk); // program 1
    EXPECT_EQ(plug->GetParam(1)->Value(), 2.0);
    EXPECT_EQ(plug->GetCurrentPresetIdx(), 1);
}

TEST(Vst3Base, StateLoadLeavesTheStreamAfterWhatItUsed) {
    auto plug = makePlug();
    ASSERT_EQ(plug->setParamNormalized(0, 1.0), kResultOk);
    MemoryStream saved;
    ASSERT_EQ(plug->getState(&saved), kResultOk);
    ASSERT_EQ(saved.data.size(), 3u * 8u + 4u); // three values and the bypass flag
    std::vector<unsigned char> bytes = saved.data;
    bytes.insert(bytes.end(), 10, 0xEE); // something else the host keeps in the same stream

    auto other = makePlug();
    MemoryStream stream(bytes);
    ASSERT_EQ(other->setState(&stream), kResultOk);
    EXPECT_EQ(stream.cursor, 28);
    EXPECT_EQ(other->GetParam(0)->Value(), 10.0);
}

// A stream whose answers are scripted per call.
class ScriptedStream final : public Counted<IBStream> {
public:
    struct Answer {
        tresult result;
        int32 count;
    };
    explicit ScriptedStream(std::vector<Answer> script) : mScript(std::move(script)) {}
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        return next(buffer, numBytes, numBytesRead);
    }
    tresult write(void*, int32, int32* numBytesWritten) override { return next(nullptr, 0, numBytesWritten); }
    tresult seek(int64, int32, int64*) override { return kResultOk; }
    tresult tell(int64* pos) override {
        *pos = 0;
        return kResultOk;
    }
    int calls = 0;

private:
    tresult next(void* buffer, int32 numBytes, int32* count) {
        const Answer a = calls < static_cast<int>(mScript.size()) ? mScript[static_cast<std::size_t>(calls)]
                                                                  : Answer{kResultOk, 0};
        ++calls;
        if (buffer && a.count > 0)
            std::memset(buffer, 0x11, static_cast<std::size_t>(std::min(a.count, numBytes)));
        *count = a.count;
        return a.result;
    }
    std::vector<Answer> mScript;
};

TEST(Vst3Support, WholeStreamReadsAndWrites) {
    {
        iplug::IByteChunk chunk;
        ScriptedStream s({{kResultOk, 128}, {kResultFalse, 20}}); // an error with the last bytes
        EXPECT_EQ(iplug::ReadWholeStream(s, chunk, 1000), iplug::EStreamRead::kOk);
        EXPECT_EQ(chunk.Size(), 148);
    }
    {
        // Short reads are not the end: only a read of nothing is.
        iplug::IByteChunk chunk;
        ScriptedStream s(
            {{kResultOk, 7}, {kResultOk, 128}, {kResultOk, 1}, {kResultOk, 100}, {kResultOk, 0}});
        EXPECT_EQ(iplug::ReadWholeStream(s, chunk, 1000), iplug::EStreamRead::kOk);
        EXPECT_EQ(chunk.Size(), 236);
        EXPECT_EQ(s.calls, 5);
    }
    {
        iplug::IByteChunk chunk;
        ScriptedStream s({{kResultOk, 129}}); // more than asked for
        EXPECT_EQ(iplug::ReadWholeStream(s, chunk, 1000), iplug::EStreamRead::kFailed);
        ScriptedStream negative({{kResultOk, -1}});
        EXPECT_EQ(iplug::ReadWholeStream(negative, chunk, 1000), iplug::EStreamRead::kFailed);
    }
    {
        iplug::IByteChunk chunk;
        ScriptedStream s({{kResultOk, 128}, {kResultOk, 128}, {kResultOk, 128}});
        EXPECT_EQ(iplug::ReadWholeStream(s, chunk, 256), iplug::EStreamRead::kTooLarge);
        EXPECT_EQ(s.calls, 3);
    }
    const unsigned char bytes[10] = {};
    ScriptedStream partial({{kResultOk, 4}, {kResultOk, 6}});
    EXPECT_TRUE(iplug::WriteWholeStream(partial, bytes, 10));
    ScriptedStream stalled({{kResultOk, 4}, {kResultOk, 0}});
    EXPECT_FALSE(iplug::WriteWholeStream(stalled, bytes, 10));
    ScriptedStream failing({{kResultFalse, 10}});
    EXPECT_FALSE(iplug::WriteWholeStream(failing, bytes, 10));
    ScriptedStream overrun({{kResultOk, 11}});
    EXPECT_FALSE(iplug::WriteWholeStream(overrun, bytes, 10));
}

TEST(Vst3Support, TextConversions) {
    struct Case {
        const char* utf8;
        std::size_t capacity;
        std::u16string expected;
    };
    const Case cases[] = {
        {"Crest Spread", 128, u"Crest Spread"},
        {"abcdef", 4, u"abc"},                        // cut to capacity - 1
        {"\xC3\xA9t\xC3\xA9", 128, u"\u00E9t\u00E9"}, // two-byte characters
        {"\xF0\x9F\x8E\xB5!", 128, u"\U0001F3B5!"},   // a surrogate pair
        {"a\xF0\x9F\x8E\xB5", 3, u"a"},               // a pair that does not fit whole is left out
        {"x\xFFy\xC3", 128, u"x\uFFFDy\uFFFD"},       // malformed bytes
        {"\xED\xA0\x80", 128, u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate is malformed
        {nullptr, 8, u""},
    };
    for (const Case& c : cases) {
        char16 out[129];
        std::fill(std::begin(out), std::end(out), u'#');
        iplug::Utf8ToUtf16(c.utf8, out, c.capacity);
        EXPECT_EQ(std::u16string(out), c.expected) << (c.utf8 ? c.utf8 : "null");
        for (std::size_t i = c.expected.size(); i < c.capacity; ++i)
            EXPECT_EQ(out[i], 0) << i;
        EXPECT_EQ(out[c.capacity], u'#');
    }

    const char16 pair[] = u"a\U0001F3B5b";
    EXPECT_EQ(iplug::Utf16ToUtf8(pair, 128), "a\xF0\x9F\x8E\xB5"
                                             "b");
    const char16 lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(iplug::Utf16ToUtf8(lone, 128), "a\xEF\xBF\xBD"
                                             "b");
    const char16 unterminated[] = {u'a', u'b', u'c'};
    EXPECT_EQ(iplug::Utf16ToUtf8(unterminated, 2), "ab");
    EXPECT_EQ(iplug::Utf16ToUtf8(nullptr, 5), "");

    char fixed[6];
    std::memset(fixed, '#', sizeof fixed);
    iplug::CopyFixedString(fixed, sizeof fixed, "VornAudio");
    EXPECT_EQ(std::string(fixed), "VornA");
    iplug::CopyFixedString(fixed, sizeof fixed, "ab");
    EXPECT_EQ(std::string(fixed, sizeof fixed), std::string("ab\0\0\0\0", 6));
}

} // namespace
