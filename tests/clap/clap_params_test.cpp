// Parameters through the params extension: info, values, text and changes by events.
#include "clap/clap_test_support.h"

namespace tavix::test {
namespace {

struct Expected {
    const char* name;
    double min, max, def;
    bool stepped;
};

// The plug-in's parameter table, ids 0..11.
const Expected kTable[12] = {
    {"Intensity", 0, 300, 100, false}, {"Separation", 0, 100, 100, false}, {"Alignment", 0, 100, 20, false},
    {"Cohesion", 0, 100, 50, false},   {"Pan Spread", 0, 100, 30, false},  {"Reactivity", 0, 100, 50, false},
    {"Pin Center", 0, 1, 0, true},     {"Link Slot", 0, 4, 0, true},       {"Bypass", 0, 1, 0, true},
    {"Link Params", 0, 1, 0, true},    {"Crest", -100, 100, 0, false},     {"Crest Spread", 0, 100, 0, false},
};

class ClapParamsTest : public ::testing::Test {
protected:
    host::ClapModule module{clapModulePath()};
    std::unique_ptr<host::ClapInstance> plug = module.create();
    const clap_plugin* p = plug->plugin();
    const clap_plugin_params* params = plug->paramsExtension();

    double value(clap_id id) {
        double v = NAN;
        EXPECT_TRUE(params->get_value(p, id, &v));
        return v;
    }
    std::string text(clap_id id, double v) {
        char buffer[64];
        EXPECT_TRUE(params->value_to_text(p, id, v, buffer, sizeof buffer));
        return buffer;
    }
};

TEST_F(ClapParamsTest, InfoForEveryIdAndNoneBeyond) {
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(p), 12u);
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(kTable[i].name);
        clap_param_info info;
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(params->get_info(p, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, kTable[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, kTable[i].min);
        EXPECT_EQ(info.max_value, kTable[i].max);
        EXPECT_EQ(info.default_value, kTable[i].def);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, kTable[i].stepped);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        EXPECT_EQ(info.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN), 0u)
            << "the plug-in's Bypass is its own, not the host's";
        EXPECT_EQ(value(i), kTable[i].def);
    }
    clap_param_info info{};
    EXPECT_FALSE(params->get_info(p, 12, &info));
    EXPECT_FALSE(params->get_info(p, 0xFFFFFFFFu, &info));
    EXPECT_FALSE(params->get_info(p, 0, nullptr));
}

TEST_F(ClapParamsTest, UnknownIdsAreRefused) {
    double v = 0;
    char buffer[32];
    for (clap_id id : {12u, 13u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_FALSE(params->get_value(p, id, &v)) << id;
        EXPECT_FALSE(params->value_to_text(p, id, 1.0, buffer, sizeof buffer)) << id;
        EXPECT_FALSE(params->text_to_value(p, id, "1", &v)) << id;
    }
    EXPECT_FALSE(params->get_value(p, 0, nullptr));
    EXPECT_FALSE(params->text_to_value(p, 0, nullptr, &v));
    EXPECT_FALSE(params->value_to_text(p, 0, NAN, buffer, sizeof buffer));
    EXPECT_FALSE(params->value_to_text(p, 0, 1.0, buffer, 0));
}

TEST_F(ClapParamsTest, TextOfValues) {
    EXPECT_EQ(text(0, 100.0), "100.0 %");
    EXPECT_EQ(text(10, -37.25), "-37.2 %");
    EXPECT_EQ(text(6, 1.0), "on");
    EXPECT_EQ(text(6, 0.0), "off");
    EXPECT_EQ(text(9, 1.0), "on");
    EXPECT_EQ(text(7, 3.0), "3");
    EXPECT_EQ(text(8, 1.0), "1");
    // A short buffer gets a cut, terminated text.
    char small[4];
    std::memset(small, 'x', sizeof small);
    ASSERT_TRUE(params->value_to_text(p, 0, 123.4, small, sizeof small));
    EXPECT_EQ(std::string(small), "123");
}

TEST_F(ClapParamsTest, TextRoundTripForEveryParameter) {
    for (clap_id id = 0; id < 12; ++id) {
        const Expected& e = kTable[id];
        for (double f : {0.0, 0.25, 0.5, 0.8, 1.0}) {
            const double v =
                e.stepped ? std::round(e.min + f * (e.max - e.min)) : e.min + f * (e.max - e.min);
            const std::string t = text(id, v);
            double back = NAN;
            ASSERT_TRUE(params->text_to_value(p, id, t.c_str(), &back)) << e.name << " \"" << t << '"';
            EXPECT_NEAR(back, v, e.stepped ? 0.0 : 0.05) << e.name << " \"" << t << '"';
        }
    }
    double v = 0;
    EXPECT_FALSE(params->text_to_value(p, 0, "loud", &v));
    EXPECT_FALSE(params->text_to_value(p, 0, "", &v));
    ASSERT_TRUE(params->text_to_value(p, 6, "ON", &v));
    EXPECT_EQ(v, 1.0);
    ASSERT_TRUE(params->text_to_value(p, 0, "500", &v));
    EXPECT_EQ(v, 300.0) << "clamped to the range";
}

TEST_F(ClapParamsTest, FlushAppliesValueEventsInOrder) {
    // Plain values; stepped ones rounded, all clamped; unknown ids and other event types ignored.
    std::vector<clap_event_param_value> events;
    const auto add = [&](clap_id id, double v) {
        clap_event_param_value e{};
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = v;
        events.push_back(e);
    };
    add(0, 150.0);
    add(0, 175.5);
    add(7, 2.6);
    add(1, -20.0);
    add(12, 5.0);
    add(0xFFFFFFFFu, 5.0);
    add(10, -55.0);
    clap_event_param_value foreign = events[0];
    foreign.header.space_id = 7;
    foreign.value = 1.0;
    events.push_back(foreign);
    clap_event_param_value mod = events[0];
    mod.header.type = CLAP_EVENT_PARAM_MOD;
    events.push_back(mod);
    clap_event_param_value shortEvent = events[0];
    shortEvent.header.size = 24;
    shortEvent.value = 3.0;
    events.push_back(shortEvent);

    struct List {
        std::vector<clap_event_param_value>* e;
    } list{&events};
    const clap_input_events in{&list,
                               [](const clap_input_events* l) {
                                   return static_cast<uint32_t>(static_cast<const List*>(l->ctx)->e->size());
                               },
                               [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
                                   return &(*static_cast<const List*>(l->ctx)->e)[i].header;
                               }};
    params->flush(p, &in, nullptr);
    EXPECT_EQ(value(0), 175.5);
    EXPECT_EQ(value(7), 3.0);
    EXPECT_EQ(value(1), 0.0);
    EXPECT_EQ(value(10), -55.0);
    params->flush(p, nullptr, nullptr);
    EXPECT_EQ(value(0), 175.5);
}

TEST_F(ClapParamsTest, ActivationKeepsValuesAndProcessTakesEvents) {
    ASSERT_TRUE(plug->setParam(3, 80.0));
    plug->activate(48000.0, 256);
    EXPECT_EQ(value(3), 80.0) << "activation re-announces the values, it does not reset them";
    plug->startProcessing();
    ASSERT_TRUE(plug->setParam(4, 12.5));
    std::vector<float> l, r, ol, orr;
    makeSignal(l, r, 256, 48000.0);
    runBlocks(*plug, l, r, ol, orr, {256});
    EXPECT_EQ(value(4), 12.5);
    plug->stopProcessing();
    plug->deactivate();
}

TEST_F(ClapParamsTest, EventsDuringProcessingReachTheEngine) {
    auto reference = module.create();
    for (host::ClapInstance* instance : {plug.get(), reference.get()}) {
        ASSERT_TRUE(instance->setParam(7, instance == plug.get() ? 3.0 : 4.0)); // each alone in its group
        instance->activate(48000.0, 512);
        instance->startProcessing();
    }
    std::vector<float> l, r, ol, orr, refL, refR;
    makeSignal(l, r, 512, 48000.0);
    auto block = [&](host::ClapInstance& instance, std::vector<float>& outL, std::vector<float>& outR) {
        runBlocks(instance, l, r, outL, outR, {512});
    };
    block(*plug, ol, orr);
    block(*reference, refL, refR);

    // Crest 100 %, by an event in a block: the transient shaper works on the sound, in the
    // reference without the event it does not.
    ASSERT_TRUE(plug->setParam(10, 100.0));
    double largest = 0.0;
    for (int b = 0; b < 12; ++b) {
        block(*plug, ol, orr);
        block(*reference, refL, refR);
        for (std::size_t i = 0; i < ol.size(); ++i)
            largest = std::max(largest, static_cast<double>(std::fabs(ol[i] - refL[i])));
    }
    EXPECT_EQ(value(10), 100.0);
    EXPECT_GT(largest, 0.01) << "Crest reached the engine";
    ASSERT_NE(ol, l);

    // Bypass on, by an event: the engine passes that very block through bit for bit.
    ASSERT_TRUE(plug->setParam(8, 1.0));
    block(*plug, ol, orr);
    EXPECT_EQ(value(8), 1.0);
    EXPECT_EQ(ol, l);
    EXPECT_EQ(orr, r);
    for (host::ClapInstance* instance : {plug.get(), reference.get()}) {
        instance->stopProcessing();
        instance->deactivate();
    }
}

} // namespace
} // namespace tavix::test
