// Extensions, activation and processing through the binary interface.

#include "clap/clap_test_support.h"
#include "host/registry_probe.h"
#include "platform/os/shared_segment.h"
#include "support/alloc_guard.h"
#include "support/editor_window_type.h"

namespace tavix::test {
namespace {

class ClapProcessTest : public ::testing::Test {
protected:
    host::ClapModule module{clapModulePath()};

    template <class T>
    static const T* ext(const clap_plugin* p, const char* id) {
        return static_cast<const T*>(p->get_extension(p, id));
    }

    // Renders the signal through a fresh instance alone in link slot `slot` at `rate`.
    std::pair<std::vector<float>, std::vector<float>>
    renderAlone(double rate, int maxBlock, const std::vector<int>& sizes, int slot = 4) {
        auto plug = module.create();
        EXPECT_TRUE(plug->setParam(7, slot));
        plug->activate(rate, maxBlock);
        plug->startProcessing();
        std::vector<float> l, r, ol, orr;
        makeSignal(l, r, static_cast<std::size_t>(rate * 1.5), rate);
        runBlocks(*plug, l, r, ol, orr, sizes);
        plug->stopProcessing();
        plug->deactivate();
        return {ol, orr};
    }

    static clap_process_status rawProcess(host::ClapInstance& plug, clap_audio_buffer* in, uint32_t nIn,
                                          clap_audio_buffer* out, uint32_t nOut, uint32_t frames) {
        clap_process process{};
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_inputs = in;
        process.audio_inputs_count = nIn;
        process.audio_outputs = out;
        process.audio_outputs_count = nOut;
        return plug.plugin()->process(plug.plugin(), &process);
    }
};

bool allFinite(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

double energy(const std::vector<float>& v) {
    double e = 0.0;
    for (float x : v)
        e += static_cast<double>(x) * x;
    return e;
}

TEST_F(ClapProcessTest, Extensions) {
    auto plug = module.create();
    const clap_plugin* p = plug->plugin();
    const auto* ports = ext<clap_plugin_audio_ports>(p, CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        ASSERT_EQ(ports->count(p, input), 1u);
        clap_audio_port_info info{};
        ASSERT_TRUE(ports->get(p, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_NE(info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_NE(info.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS, 0u);
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports->get(p, 1, input, &info));
    }
    const auto* latency = ext<clap_plugin_latency>(p, CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(p), 0u);
    const auto* tail = ext<clap_plugin_tail>(p, CLAP_EXT_TAIL);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->get(p), 0xFFFFFFFFu) << "an infinite tail";
    EXPECT_NE(ext<clap_plugin_params>(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_NE(ext<clap_plugin_state>(p, CLAP_EXT_STATE), nullptr);
    const auto* gui = ext<clap_plugin_gui>(p, CLAP_EXT_GUI);
    if (!TAVIX_EDITOR_BUILT) {
        EXPECT_EQ(gui, nullptr) << "a module without the editor offers no gui";
        return;
    }
    ASSERT_NE(gui, nullptr);
    EXPECT_TRUE(gui->is_api_supported(p, tavix::test::kClapGuiApi, false));
    EXPECT_FALSE(gui->is_api_supported(p, tavix::test::kClapGuiApi, true));
    EXPECT_FALSE(gui->is_api_supported(p, CLAP_WINDOW_API_WAYLAND, false));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 960u);
    EXPECT_EQ(h, 600u);
    for (const char* id : {"clap.note-ports", "clap.audio-ports-config", "", "clap.params.x"})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
}

TEST_F(ClapProcessTest, ActivationIsRefusedForImpossibleSettings) {
    auto plug = module.create();
    const clap_plugin* p = plug->plugin();
    EXPECT_FALSE(p->activate(p, 0.0, 1, 512));
    EXPECT_FALSE(p->activate(p, -48000.0, 1, 512));
    EXPECT_FALSE(p->activate(p, NAN, 1, 512));
    EXPECT_FALSE(p->activate(p, 48000.0, 1, 0));
    EXPECT_FALSE(p->activate(p, 48000.0, 600, 512));
    EXPECT_FALSE(p->start_processing(p)) << "not active";
    float l[8] = {}, r[8] = {};
    float* ch[2] = {l, r};
    clap_audio_buffer in{ch, nullptr, 2, 0, 0};
    clap_audio_buffer out{ch, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &in, 1, &out, 1, 8), CLAP_PROCESS_ERROR) << "process before activation";
    EXPECT_TRUE(p->activate(p, 48000.0, 1, 512));
    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
    p->deactivate(p);
}

TEST_F(ClapProcessTest, TwoRatesProduceSignal) {
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const auto [l, r] = renderAlone(rate, 512, {512});
        ASSERT_TRUE(allFinite(l));
        ASSERT_TRUE(allFinite(r));
        EXPECT_GT(energy(l), 1.0);
        EXPECT_GT(energy(r), 1.0);
    }
}

TEST_F(ClapProcessTest, BlockSizesDoNotChangeTheResult) {
    // The engine works sample by sample: any split of the same audio gives the same output.
    const auto fixed = renderAlone(48000.0, 1024, {512});
    const auto varied = renderAlone(48000.0, 1024, {1, 1024, 17, 300, 2, 999, 64, 1023});
    EXPECT_EQ(fixed.first, varied.first);
    EXPECT_EQ(fixed.second, varied.second);
    // Blocks longer than the host announced are taken in slices of the announced length.
    const auto longer = renderAlone(48000.0, 256, {2000, 7, 4096});
    EXPECT_EQ(fixed.first, longer.first);
    EXPECT_EQ(fixed.second, longer.second);
}

TEST_F(ClapProcessTest, DoublePrecisionBuffersMatchSinglePrecision) {
    const auto single = renderAlone(48000.0, 512, {480});
    auto plug = module.create();
    ASSERT_TRUE(plug->setParam(7, 4.0));
    plug->activate(48000.0, 512);
    plug->startProcessing();
    std::vector<float> l, r;
    makeSignal(l, r, static_cast<std::size_t>(48000.0 * 1.5), 48000.0);
    std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end()), ol(l.size()), orr(r.size());
    for (std::size_t pos = 0; pos < l.size(); pos += 480) {
        const int n = static_cast<int>(std::min<std::size_t>(480, l.size() - pos));
        double* in[2] = {dl.data() + pos, dr.data() + pos};
        double* out[2] = {ol.data() + pos, orr.data() + pos};
        plug->process(in, out, n);
    }
    plug->stopProcessing();
    for (std::size_t i = 0; i < l.size(); ++i) {
        ASSERT_EQ(static_cast<float>(ol[i]), single.first[i]) << i;
        ASSERT_EQ(static_cast<float>(orr[i]), single.second[i]) << i;
    }
}

TEST_F(ClapProcessTest, MissingBuffersAreAllowedWhereClapAllowsThem) {
    auto plug = module.create();
    ASSERT_TRUE(plug->setParam(7, 4.0));
    plug->activate(48000.0, 256);
    plug->startProcessing();
    std::vector<float> l(256, 0.25f), r(256, -0.25f), ol(256, 9.0f), orr(256, 9.0f);
    float* inCh[2] = {l.data(), r.data()};
    float* outCh[2] = {ol.data(), orr.data()};

    // No input port at all: silence in, silence out.
    clap_audio_buffer out{outCh, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, nullptr, 0, &out, 1, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(std::all_of(ol.begin(), ol.end(), [](float x) { return x == 0.0f; }));

    // No output port: the block is still analysed, nothing is written.
    clap_audio_buffer in{inCh, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &in, 1, nullptr, 0, 256), CLAP_PROCESS_CONTINUE);

    // A null right input channel is fed from the left one; a null right output is skipped.
    float* halfIn[2] = {l.data(), nullptr};
    float* halfOut[2] = {ol.data(), nullptr};
    clap_audio_buffer inHalf{halfIn, nullptr, 2, 0, 0};
    clap_audio_buffer outHalf{halfOut, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &inHalf, 1, &outHalf, 1, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(allFinite(ol));

    // Buffers without data, and an empty block.
    clap_audio_buffer empty{nullptr, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &empty, 1, &empty, 1, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(rawProcess(*plug, &in, 1, &out, 1, 0), CLAP_PROCESS_CONTINUE);

    // The ports ask for one sample size on both sides.
    std::vector<double> d(256, 0.0);
    double* dCh[2] = {d.data(), d.data()};
    clap_audio_buffer out64{nullptr, dCh, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &in, 1, &out64, 1, 256), CLAP_PROCESS_ERROR);

    // In-place processing (input and output share buffers).
    std::vector<float> a(256, 0.1f), b(256, 0.1f);
    float* shared[2] = {a.data(), b.data()};
    clap_audio_buffer io{shared, nullptr, 2, 0, 0};
    clap_audio_buffer ioOut{shared, nullptr, 2, 0, 0};
    EXPECT_EQ(rawProcess(*plug, &io, 1, &ioOut, 1, 256), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(allFinite(a));
    plug->stopProcessing();
}

TEST_F(ClapProcessTest, ResetAndReactivation) {
    auto plug = module.create();
    const clap_plugin* p = plug->plugin();
    plug->activate(44100.0, 512);
    plug->startProcessing();
    std::vector<float> l, r, ol, orr;
    makeSignal(l, r, 44100, 44100.0);
    runBlocks(*plug, l, r, ol, orr, {512});
    p->reset(p);
    runBlocks(*plug, l, r, ol, orr, {512});
    EXPECT_TRUE(allFinite(ol));
    plug->stopProcessing();
    plug->deactivate();
    plug->activate(96000.0, 2048);
    plug->startProcessing();
    runBlocks(*plug, l, r, ol, orr, {2048});
    EXPECT_TRUE(allFinite(ol));
    EXPECT_GT(energy(ol), 1.0);
    plug->stopProcessing();
    plug->deactivate();
}

// The audio path allocates nothing: blocks with parameter events, in 32 and 64 bits.
TEST_F(ClapProcessTest, ProcessingAllocatesNothing) {
    auto plug = module.create();
    ASSERT_TRUE(plug->setParam(7, 4.0));
    plug->activate(48000.0, 512);
    plug->startProcessing();

    clap_event_param_value change{};
    change.header = {sizeof change, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    change.param_id = 0;
    change.note_id = change.port_index = change.channel = change.key = -1;
    change.value = 150.0;
    struct Events {
        const clap_event_header* event;
    } events{&change.header};
    const clap_input_events in{
        &events, [](const clap_input_events*) -> uint32_t { return 1; },
        [](const clap_input_events* list, uint32_t) { return static_cast<const Events*>(list->ctx)->event; }};
    const clap_output_events out{nullptr,
                                 [](const clap_output_events*, const clap_event_header*) { return true; }};

    std::vector<float> l(512), r(512), ol(512), orr(512);
    std::vector<double> dl(512), dr(512), dol(512), dor(512);
    makeSignal(l, r, 512, 48000.0);
    std::copy(l.begin(), l.end(), dl.begin());
    std::copy(r.begin(), r.end(), dr.begin());
    float* in32[2] = {l.data(), r.data()};
    float* out32[2] = {ol.data(), orr.data()};
    double* in64[2] = {dl.data(), dr.data()};
    double* out64[2] = {dol.data(), dor.data()};
    clap_audio_buffer bufIn32{in32, nullptr, 2, 0, 0}, bufOut32{out32, nullptr, 2, 0, 0};
    clap_audio_buffer bufIn64{nullptr, in64, 2, 0, 0}, bufOut64{nullptr, out64, 2, 0, 0};
    auto block = [&](clap_audio_buffer* bi, clap_audio_buffer* bo) {
        clap_process process{};
        process.steady_time = -1;
        process.frames_count = 512;
        process.audio_inputs = bi;
        process.audio_inputs_count = 1;
        process.audio_outputs = bo;
        process.audio_outputs_count = 1;
        process.in_events = &in;
        process.out_events = &out;
        return plug->plugin()->process(plug->plugin(), &process);
    };
    ASSERT_EQ(block(&bufIn32, &bufOut32), CLAP_PROCESS_CONTINUE); // first block after activation
    // The guard sees what the module allocates (it uses this program's allocation functions).
    tavix::test::armAllocGuard();
    plug->saveState();
    EXPECT_GT(tavix::test::disarmAllocGuard().allocations, 0u);
    {
        AllocGuard guard;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(block(&bufIn32, &bufOut32), CLAP_PROCESS_CONTINUE);
            ASSERT_EQ(block(&bufIn64, &bufOut64), CLAP_PROCESS_CONTINUE);
        }
    }
    plug->stopProcessing();
    plug->deactivate();
}

// The instance's slot as another process would take it: its editor sweeps the silent slot and an
// instance of that process claims it. Answers the new owner.
std::unique_ptr<TavixSHM> takeSlot(const host::SlotRef& ref) {
    platform::SharedSegment segment;
    EXPECT_EQ(segment.openExisting(kFlockRegistryName), platform::SegmentStatus::kReady);
    auto* registry = static_cast<FlockRegistry*>(segment.map(sizeof(FlockRegistry)));
    if (registry == nullptr) {
        ADD_FAILURE() << "the registry cannot be mapped";
        return std::make_unique<TavixSHM>();
    }
    PeerSlot& s = registry->slots[ref.slot];
    shmStore(s.active, 0u);
    shmStore(s.ownerToken, std::uint64_t{0});
    auto thief = std::make_unique<TavixSHM>();
    thief->open();
    EXPECT_EQ(thief->slot(), ref.slot);
    return thief;
}

// The slot of this process named `name` whose owner is none of `others`; slot -1 when there is none.
host::SlotRef slotNamed(const std::string& name, const std::vector<std::uint64_t>& others = {}) {
    host::RegistryProbe probe;
    if (!probe.map()) return {};
    for (const host::SlotRef& ref : probe.ownSlots())
        if (std::find(others.begin(), others.end(), ref.token) == others.end() && probe.nameOf(ref) == name)
            return ref;
    return {};
}

TEST_F(ClapProcessTest, AnInstanceWhoseSlotWasTakenRegistersAgainOnTheMainThread) {
    auto plug = module.create();
    const host::SlotRef first = slotNamed("Tavix #1");
    ASSERT_GE(first.slot, 0);
    plug->activate(48000.0, 512);
    plug->startProcessing();
    std::vector<float> l, r, ol, orr;
    makeSignal(l, r, 512, 48000.0);

    // Lost while the host did not process it: the next block notices and asks for the main thread
    // (request_callback, which CLAP allows from the audio thread); only the main thread opens.
    auto thief = takeSlot(first);
    const int asked = plug->requests().callback;
    runBlocks(*plug, l, r, ol, orr, {512});
    EXPECT_EQ(plug->requests().callback, asked + 1);
    EXPECT_LT(slotNamed("Tavix #1", {thief->token()}).slot, 0) << "not registered on the audio thread";
    plug->idle(); // the host's main thread: on_main_thread
    const host::SlotRef second = slotNamed("Tavix #1", {thief->token()});
    ASSERT_GE(second.slot, 0);
    EXPECT_NE(second.slot, first.slot);

    // The same when the host resets on its audio thread while the instance holds no slot: lost
    // again, and every slot taken when the main thread tries.
    std::vector<std::unique_ptr<TavixSHM>> others;
    others.push_back(takeSlot(second));
    while (others.size() < 15) { // with the first thief, every slot
        others.push_back(std::make_unique<TavixSHM>());
        others.back()->open();
        ASSERT_TRUE(others.back()->isOpen());
    }
    runBlocks(*plug, l, r, ol, orr, {512});
    plug->idle();
    std::vector<std::uint64_t> tokens{thief->token()};
    for (const auto& other : others)
        tokens.push_back(other->token());
    EXPECT_LT(slotNamed("Tavix #1", tokens).slot, 0) << "the registry is full";
    others.pop_back(); // a slot comes free
    plug->plugin()->reset(plug->plugin());
    EXPECT_EQ(plug->requests().callback, asked + 3);
    EXPECT_LT(slotNamed("Tavix #1", tokens).slot, 0) << "not registered on the audio thread";
    plug->idle();
    EXPECT_GE(slotNamed("Tavix #1", tokens).slot, 0);
    plug->stopProcessing();
    plug->deactivate();
}

} // namespace
} // namespace tavix::test
