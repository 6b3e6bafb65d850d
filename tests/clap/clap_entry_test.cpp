// The module's entry record, plug-in factory and descriptor, as a host sees them.
#include "clap/clap_test_support.h"
#include "host/registry_probe.h"
#include "host/shared_library.h"

namespace tavix::test {
namespace {

using host::ClapModule;

// Fixture for each test: the module is loaded without init, so every test opens and closes its own
// inits, and the factory is fetched fresh by its id on each factory() call.
class ClapEntryTest : public ::testing::Test {
protected:
    // Loaded without init: each test drives init and deinit itself.
    ClapModule module{clapModulePath(), false};
    // Read once at construction; this works only because module is declared above and so is built
    // first.
    const clap_plugin_entry* entry = module.entry();
    const clap_plugin_factory* factory() const {
        // get_factory hands back an untyped pointer, cast here to the plug-in factory that this id
        // names.
        return static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
};

TEST_F(ClapEntryTest, EntryRecordAndExports) {
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 10u);
    ASSERT_NE(entry->init, nullptr);
    ASSERT_NE(entry->deinit, nullptr);
    ASSERT_NE(entry->get_factory, nullptr);
    // Nothing but the entry leaves the module (a second handle on the loaded module).
    const host::SharedLibrary library(clapModulePath());
    // Each internal name is looked up through the second handle and must be absent; streaming the
    // name into the failure shows which one is exported.
    for (const char* internal :
         {"clap_factory", "clap_init", "clap_deinit", "clap_get_factory", "clap_create_plugin", "gPluginDesc",
          "_ZN5iplug13MakePlugMutexEv", "_ZN5Tavix16sInstanceCounterE", "_ZN5tavix8TavixSHM4openEv"})
        EXPECT_EQ(library.symbol(internal), nullptr) << internal;
    // The one exported symbol is the very record the module handle gave, so both handles see the
    // same loaded image.
    EXPECT_EQ(library.symbol("clap_entry"), entry);
}

TEST_F(ClapEntryTest, FactoryIdsAreComparedExactly) {
    const void* f = entry->get_factory("clap.plugin-factory");
    ASSERT_NE(f, nullptr);
    // Near misses: empty, one character short, a trailing dot, upper case and another factory's
    // id. Each yields null, so ids are compared exactly, not by prefix or case.
    for (const char* id : {"", "clap.plugin-factor", "clap.plugin-factory.", "CLAP.PLUGIN-FACTORY",
                           "clap.preset-discovery-factory/2"})
        EXPECT_EQ(entry->get_factory(id), nullptr) << id;
    EXPECT_EQ(entry->get_factory(nullptr), nullptr);
    // The same record before and after init.
    ASSERT_TRUE(entry->init(clapModulePath()));
    // Pointer equality shows that the factory handed out before init is the same one after it.
    EXPECT_EQ(entry->get_factory("clap.plugin-factory"), f);
    entry->deinit();
}

// The count is 1 at all times, while a descriptor and creation exist only while an init is open.
// Inits are counted: init, init, deinit leaves one open; a second deinit closes it; a third is
// ignored, so the next init opens again.
TEST_F(ClapEntryTest, CountAndDescriptorAcrossInitAndDeinit) {
    const clap_plugin_factory* f = factory();
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr) << "no descriptor before init";
    EXPECT_EQ(f->create_plugin(f, nullptr, kTavixId), nullptr) << "no plug-in before init";

    ASSERT_TRUE(entry->init(clapModulePath()));
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    const clap_plugin_descriptor* first = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->get_plugin_descriptor(f, 0xFFFFFFFFu), nullptr);

    // A second init keeps the descriptor that the host already holds valid and in place.
    ASSERT_TRUE(entry->init(nullptr));
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), first);
    EXPECT_STREQ(first->id, kTavixId);
    entry->deinit();
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), first) << "one init is still open";
    EXPECT_STREQ(first->name, "Tavix");
    entry->deinit();
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, kTavixId), nullptr);
    // Ignored, so the count stays 1 and the following init still succeeds.
    entry->deinit(); // one too many: ignored
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    ASSERT_TRUE(entry->init(clapModulePath()));
    // The same pointer after a full close and reopen: the descriptor's storage outlives init and
    // deinit.
    EXPECT_EQ(f->get_plugin_descriptor(f, 0), first);
    entry->deinit();
}

TEST_F(ClapEntryTest, DescriptorFields) {
    ASSERT_TRUE(entry->init(clapModulePath()));
    const clap_plugin_factory* f = factory();
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, "com.VornAudio.Tavix");
    EXPECT_STREQ(d->name, "Tavix");
    EXPECT_STREQ(d->vendor, "VornAudio");
    EXPECT_STREQ(d->url, "");
    EXPECT_STREQ(d->manual_url, "");
    EXPECT_STREQ(d->support_url, "");
    EXPECT_STREQ(d->version, "1.0.2");
    EXPECT_STREQ(d->description, "Boids-inspired multi-instance mix self-regulation");
    ASSERT_NE(d->features, nullptr);
    const std::vector<std::string> expected = {"audio-effect", "equalizer", "utility"};
    std::size_t n = 0;
    // features is a null-terminated array. The ASSERT_LT stops before expected is read out of
    // range on a longer list, and the check after the loop catches a shorter one.
    for (; d->features[n]; ++n) {
        ASSERT_LT(n, expected.size());
        EXPECT_EQ(d->features[n], expected[n]);
    }
    EXPECT_EQ(n, expected.size());
    entry->deinit();
}

TEST_F(ClapEntryTest, CreateOnlyWithTheExactId) {
    ASSERT_TRUE(entry->init(clapModulePath()));
    const clap_plugin_factory* f = factory();
    const clap_plugin_descriptor* d = f->get_plugin_descriptor(f, 0);
    // Each id differs from the real one by one thing: a character short, one extra, the last
    // changed, lower case, empty, or a leading space.
    for (const char* id : {"com.VornAudio.Tavi", "com.VornAudio.TavixX", "com.VornAudio.Taviy",
                           "com.vornaudio.tavix", "", " com.VornAudio.Tavix"})
        EXPECT_EQ(f->create_plugin(f, nullptr, id), nullptr) << '"' << id << '"';
    EXPECT_EQ(f->create_plugin(f, nullptr, nullptr), nullptr);

    // The host record is the one a real host passes; creation must not call into it yet.
    host::ClapInstance instance(f, kTavixId);
    const clap_plugin* p = instance.plugin();
    EXPECT_EQ(p->desc, d);
    EXPECT_NE(p->plugin_data, nullptr);
    // A count of 0 means creating the instance made no callback request to the host.
    EXPECT_EQ(instance.requests().callback.load(), 0);
    entry->deinit();
}

// Parameter 0 set to 250 on a leaves b at its default of 100, so parameter state is held per
// instance.
TEST_F(ClapEntryTest, CreatedPluginsAreIndependent) {
    ASSERT_TRUE(entry->init(clapModulePath()));
    host::ClapInstance a(factory(), kTavixId);
    host::ClapInstance b(factory(), kTavixId);
    EXPECT_NE(a.plugin(), b.plugin());
    ASSERT_TRUE(a.setParam(0, 250.0));
    double va = 0, vb = 0;
    ASSERT_TRUE(a.paramValue(0, va));
    ASSERT_TRUE(b.paramValue(0, vb));
    EXPECT_EQ(va, 250.0);
    EXPECT_EQ(vb, 100.0);
    entry->deinit();
}

} // namespace
} // namespace tavix::test
