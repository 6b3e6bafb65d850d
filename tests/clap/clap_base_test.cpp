// The framework's CLAP base inside the test process: the editor's edits reaching the host as
// output events, and the other editor requests reaching the host on its main thread.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/iplug/iplug_clap.h"
#include "plugin/tavix_plugin.h"
#include "support/gesture_log.h"

namespace tavix::test {
namespace {

// A clap_host whose callbacks only count calls; host_data points at the struct so the capture-free
// lambdas can reach the counters through of().
struct FakeHost {
    clap_host host{};
    int callbacks = 0;
    int flushes = 0;
    int rescans = 0;
    int dirty = 0;
    int resizes = 0;
    uint32_t lastWidth = 0;
    uint32_t lastHeight = 0;

    static FakeHost* of(const clap_host* h) { return static_cast<FakeHost*>(h->host_data); }

    FakeHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "test";
        host.vendor = "";
        host.url = "";
        host.version = "1";
        // The extension tables are static, so every FakeHost shares them and each call finds its
        // own counters through the host pointer.
        host.get_extension = [](const clap_host*, const char* id) -> const void* {
            // In clap_host_params order: rescan counts rescans, clear does nothing, request_flush
            // counts flushes.
            static const clap_host_params params = {
                [](const clap_host* h, clap_param_rescan_flags) { ++of(h)->rescans; },
                [](const clap_host*, clap_id, clap_param_clear_flags) {},
                [](const clap_host* h) { ++of(h)->flushes; },
            };
            static const clap_host_state state = {[](const clap_host* h) { ++of(h)->dirty; }};
            // In clap_host_gui order; request_resize records the size and accepts it, the others
            // do nothing or refuse.
            static const clap_host_gui gui = {
                [](const clap_host*) {},
                [](const clap_host* h, uint32_t w, uint32_t hh) {
                    ++of(h)->resizes;
                    of(h)->lastWidth = w;
                    of(h)->lastHeight = hh;
                    return true;
                },
                [](const clap_host*) { return false; },
                [](const clap_host*) { return false; },
                [](const clap_host*, bool) {},
            };
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
            if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
            // Every other extension is absent, as with a host that does not offer it.
            return nullptr;
        };
        host.request_restart = [](const clap_host*) {};
        host.request_process = [](const clap_host*) {};
        // The tests expect editor requests to arrive as these main-thread callback requests rather
        // than as direct host calls.
        host.request_callback = [](const clap_host* h) { ++of(h)->callbacks; };
    }
};

struct Collected {
    std::vector<clap_event_param_value> values;
    std::vector<clap_event_param_gesture> gestures;
    std::vector<std::string> sequence; // "begin 3", "perform 3" (a value), "end 3" as they came
    // Once this many events are held, the push below refuses, as a host with no room left would.
    uint32_t capacity = 1000;
};

// The returned list keeps a pointer to `c`, so `c` must outlive it.
clap_output_events collector(Collected& c) {
    return clap_output_events{
        &c, [](const clap_output_events* list, const clap_event_header* e) {
            auto* self = static_cast<Collected*>(list->ctx);
            // A refused event is not stored, and the plug-in has to offer it again on a later
            // flush.
            if (self->values.size() + self->gestures.size() >= self->capacity) return false;
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                self->values.push_back(*reinterpret_cast<const clap_event_param_value*>(e));
                self->sequence.push_back("perform " + std::to_string(self->values.back().param_id));
            } else {
                // Any event that is not a value is taken as a gesture begin or end.
                self->gestures.push_back(*reinterpret_cast<const clap_event_param_gesture*>(e));
                const bool begin = e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN;
                self->sequence.push_back((begin ? "begin " : "end ") +
                                         std::to_string(self->gestures.back().param_id));
            }
            return true;
        }};
}

class ClapBaseTest : public ::testing::Test {
protected:
    FakeHost fake;
    // Members are built in declaration order, so the fake host exists before the plug-in that
    // receives its pointer, and p is read from a plug-in already built.
    std::unique_ptr<Tavix> plug{iplug::MakePlug<Tavix>(iplug::InstanceInfo{nullptr, &fake.host})};
    const clap_plugin* p = plug->GetClapPlugin();
    const clap_plugin_params* params = nullptr;

    void SetUp() override {
        // The params extension is looked up only after init succeeds.
        ASSERT_TRUE(p->init(p));
        params = static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
        ASSERT_NE(params, nullptr);
    }
};

TEST_F(ClapBaseTest, EditorEditsReachTheHostAtTheNextFlush) {
    // The editor thread edits; the host is asked for a main-thread callback, not called otherwise.
    std::thread editor([&] {
        plug->SendParameterValueFromUI(kIntensity, 0.5);
        plug->SendParameterValueFromUI(kLinkSlot, 0.76);
    });
    editor.join();
    // The editor sends normalised values, but the parameter holds plain ones: 0.5 arrives as
    // 150.0.
    EXPECT_EQ(plug->GetParam(kIntensity)->Value(), 150.0);
    EXPECT_EQ(plug->GetParam(kLinkSlot)->Value(), 3.0);
    // At least one callback request, since edits may share one.
    EXPECT_GE(fake.callbacks, 1);
    EXPECT_EQ(fake.flushes, 0);

    Collected out;
    const clap_output_events events = collector(out);
    // Before on_main_thread runs, nothing has reached the output queue.
    params->flush(p, nullptr, &events);
    EXPECT_TRUE(out.values.empty()) << "nothing before the main thread has run";

    // On the main thread the edits move to the output queue, and because the plug-in is not
    // processing it asks the host for a flush.
    p->on_main_thread(p);
    EXPECT_GE(fake.flushes, 1) << "not processing: the host is asked for a flush";
    params->flush(p, nullptr, &events);
    ASSERT_EQ(out.values.size(), 2u);
    EXPECT_EQ(out.values[0].param_id, static_cast<clap_id>(kIntensity));
    EXPECT_EQ(out.values[0].value, 150.0) << "plain values";
    EXPECT_EQ(out.values[0].header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(out.values[0].note_id, -1);
    EXPECT_EQ(out.values[1].param_id, static_cast<clap_id>(kLinkSlot));
    EXPECT_EQ(out.values[1].value, 3.0);
    out.values.clear();
    // Sent events leave the queue, so a second flush finds nothing.
    params->flush(p, nullptr, &events);
    EXPECT_TRUE(out.values.empty()) << "each event is sent once";
}

TEST_F(ClapBaseTest, EditorGesturesGoOutInOrderWithTheirValues) {
    std::thread editor([&] {
        plug->BeginInformHostOfParamChangeFromUI(kSeparation);
        plug->SendParameterValueFromUI(kSeparation, 0.5);
        plug->SendParameterValueFromUI(kCohesion, 0.25); // a single edit meanwhile
        plug->SendParameterValueFromUI(kSeparation, 0.75);
        // Gestures do not nest: a second begin for an open parameter and an end for a closed one
        // add no event.
        plug->BeginInformHostOfParamChangeFromUI(kSeparation); // open already: nothing
        plug->EndInformHostOfParamChangeFromUI(kSeparation);
        plug->EndInformHostOfParamChangeFromUI(kSeparation); // closed already: nothing
    });
    editor.join();
    p->on_main_thread(p);
    Collected out;
    const clap_output_events events = collector(out);
    params->flush(p, nullptr, &events);
    // The edit to parameter 3 outside the gesture stays in its place between the gesture's own
    // values.
    EXPECT_EQ(out.sequence,
              (std::vector<std::string>{"begin 1", "perform 1", "perform 3", "perform 1", "end 1"}));
    ASSERT_EQ(out.values.size(), 3u);
    // The normalised 0.75 arrives as the plain 75.0.
    EXPECT_EQ(out.values[2].value, 75.0);
    EXPECT_EQ(out.gestures[0].header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.gestures[0].header.size, sizeof(clap_event_param_gesture));
    EXPECT_EQ(out.gestures[0].header.space_id, CLAP_CORE_EVENT_SPACE_ID);

    // An editor closed in the middle of a drag: the gesture it left open ends.
    plug->BeginInformHostOfParamChangeFromUI(kIntensity);
    plug->SendParameterValueFromUI(kIntensity, 0.2);
    // The open Intensity gesture gets its end without a matching EndInform call.
    plug->EndOpenGesturesFromUI();
    p->on_main_thread(p);
    out.sequence.clear();
    params->flush(p, nullptr, &events);
    EXPECT_EQ(out.sequence, (std::vector<std::string>{"begin 0", "perform 0", "end 0"}));
}

// A host that leaves the output events unread for a long time: the ring of 512 fills, but keeps a
// place for the end of every gesture begun in it, and takes no begin it could not end.
TEST_F(ClapBaseTest, AFullOutputRingKeepsThePlacesOfItsGesturesEnds) {
    // Counted from here, because set-up may already have asked for rescans.
    const int rescansBefore = fake.rescans;
    plug->BeginInformHostOfParamChangeFromUI(kIntensity);
    plug->SendParameterValueFromUI(kIntensity, 0.1);
    // 700 edits exceed the 512-event ring; each on_main_thread call moves edits into the ring, but
    // nothing reads it, so the ring fills.
    for (int i = 0; i < 700; ++i) {
        plug->SendParameterValueFromUI(kSeparation + i % 3, (i % 5) / 5.0);
        if (i % 100 == 0) p->on_main_thread(p);
    }
    // A gesture begun in a full ring is not begun at all, and its end is not sent either.
    plug->BeginInformHostOfParamChangeFromUI(kCrest);
    plug->SendParameterValueFromUI(kCrest, 0.7);
    plug->EndInformHostOfParamChangeFromUI(kCrest);
    // This end still finds room, because the ring kept a place for it when the begin was taken.
    plug->EndInformHostOfParamChangeFromUI(kIntensity);
    p->on_main_thread(p);
    // Edits dropped from the full ring make the plug-in ask the host to read every value again.
    EXPECT_GT(fake.rescans, rescansBefore) << "what was lost the host reads again";

    Collected out;
    out.capacity = 2000;
    const clap_output_events events = collector(out);
    params->flush(p, nullptr, &events);
    // Exactly the ring's capacity reaches the host, with the collector's limit raised above it.
    EXPECT_EQ(out.sequence.size(), 512u);
    EXPECT_EQ(tavix::test::gestureFault(out.sequence, true), "");
    // The gesture opened before the ring filled encloses everything sent.
    EXPECT_EQ(out.sequence.front(), "begin 0");
    EXPECT_EQ(out.sequence.back(), "end 0");
    // Parameter 10 must not appear at all: no begin, no value and no end.
    for (const std::string& e : out.sequence)
        EXPECT_EQ(e.find(std::to_string(kCrest)), std::string::npos) << e;

    // Read again, the ring takes gestures as before.
    plug->BeginInformHostOfParamChangeFromUI(kCrest);
    plug->SendParameterValueFromUI(kCrest, 0.7);
    plug->EndInformHostOfParamChangeFromUI(kCrest);
    p->on_main_thread(p);
    out.sequence.clear();
    params->flush(p, nullptr, &events);
    // Once the ring has been read, the gesture that was refused before goes out whole.
    EXPECT_EQ(out.sequence, (std::vector<std::string>{"begin 10", "perform 10", "end 10"}));
}

TEST_F(ClapBaseTest, EventsTheHostRefusesWaitForTheNextCall) {
    for (int i = 0; i < 5; ++i)
        plug->SendParameterValueFromUI(kIntensity + i, 0.25);
    p->on_main_thread(p);
    Collected out;
    // The collector refuses after two events, as a host short of room would.
    out.capacity = 2;
    const clap_output_events events = collector(out);
    params->flush(p, nullptr, &events);
    EXPECT_EQ(out.values.size(), 2u);
    out.capacity = 100;
    params->flush(p, nullptr, &events);
    // out.values is not cleared, so 2 then 3 more make 5, still in the order they were sent.
    ASSERT_EQ(out.values.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(out.values[static_cast<std::size_t>(i)].param_id, static_cast<clap_id>(kIntensity + i));
}

TEST_F(ClapBaseTest, WhileProcessingEditsGoOutWithTheNextBlock) {
    // A sample rate of 48000 with blocks of 1 to 64 frames.
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 64));
    ASSERT_TRUE(p->start_processing(p));
    const int flushesBefore = fake.flushes;
    plug->SendParameterValueFromUI(kCohesion, 1.0);
    p->on_main_thread(p);
    // While the plug-in processes, no flush is requested: the next process() call sends the edit.
    EXPECT_EQ(fake.flushes, flushesBefore) << "process() will carry it";

    float l[64] = {}, r[64] = {};
    float* ch[2] = {l, r};
    // The same buffers serve as input and output, so the block is processed in place.
    clap_audio_buffer in{ch, nullptr, 2, 0, 0};
    clap_audio_buffer outBuf{ch, nullptr, 2, 0, 0};
    Collected out;
    const clap_output_events events = collector(out);
    clap_process process{};
    process.frames_count = 64;
    process.audio_inputs = &in;
    process.audio_inputs_count = 1;
    process.audio_outputs = &outBuf;
    process.audio_outputs_count = 1;
    process.out_events = &events;
    EXPECT_EQ(p->process(p, &process), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_EQ(out.values[0].param_id, static_cast<clap_id>(kCohesion));
    // The normalised 1.0 arrives as the plain 100.0.
    EXPECT_EQ(out.values[0].value, 100.0);
    p->stop_processing(p);
    p->deactivate(p);
}

TEST_F(ClapBaseTest, OtherEditorRequestsReachTheHostOnItsMainThread) {
    // Host notifications and editor resizes are only queued here; none of them calls the host yet.
    plug->QueueHostNotification({iplug::EHostNotification::kDirty});
    EXPECT_TRUE(plug->EditorResizeFromUI(1200, 750, true));
    plug->QueueHostNotification({iplug::EHostNotification::kValuesChanged});
    EXPECT_EQ(fake.dirty + fake.resizes + fake.rescans, 0);
    p->on_main_thread(p);
    EXPECT_EQ(fake.dirty, 1);
    EXPECT_EQ(fake.resizes, 1);
    EXPECT_EQ(fake.lastWidth, 1200u);
    EXPECT_EQ(fake.lastHeight, 750u);
    // kValuesChanged becomes exactly one params rescan on the main thread.
    EXPECT_EQ(fake.rescans, 1);
}

TEST_F(ClapBaseTest, ActivationReannouncesEveryParameter) {
    // Cleared first, so the test sees that activation itself sets the flag again.
    plug->mPresetMgr.modified.store(false);
    ASSERT_TRUE(p->activate(p, 44100.0, 1, 256));
    // Activation passes every parameter through OnParamChange again, and that sets modified.
    EXPECT_TRUE(plug->mPresetMgr.modified.load()) << "every parameter passes OnParamChange again";
    EXPECT_EQ(plug->GetSampleRate(), 44100.0);
    EXPECT_EQ(plug->GetBlockSize(), 256);
    p->deactivate(p);
}

TEST_F(ClapBaseTest, GuiWithoutAnEditorWindowFailsCleanly) {
    const auto* gui = static_cast<const clap_plugin_gui*>(p->get_extension(p, CLAP_EXT_GUI));
    // Builds without the editor leave the gui extension out altogether.
    if (!TAVIX_EDITOR_BUILT) {
        EXPECT_EQ(gui, nullptr) << "a build without the editor offers no gui";
        return;
    }
    ASSERT_NE(gui, nullptr);
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    // A floating window is refused; only an embedded one can be created.
    EXPECT_FALSE(gui->create(p, "x11", true));
    ASSERT_TRUE(gui->create(p, "x11", false));
    uint32_t w = 5000, h = 10;
    // adjust_size must give the same size as ConstrainEditorResize for the same request of 5000 by
    // 10.
    ASSERT_TRUE(gui->adjust_size(p, &w, &h));
    int cw = 5000, ch = 10;
    plug->ConstrainEditorResize(cw, ch);
    EXPECT_EQ(w, static_cast<uint32_t>(cw));
    EXPECT_EQ(h, static_cast<uint32_t>(ch));
    clap_window window{};
    window.api = "win32";
    // Only x11 parents are taken: a win32 window and a null window both fail.
    EXPECT_FALSE(gui->set_parent(p, &window));
    EXPECT_FALSE(gui->set_parent(p, nullptr));
    gui->destroy(p);
}

} // namespace
} // namespace tavix::test
