// Instance names in a freshly loaded module: the CLAP module keeps its own counter from 1.
#include "clap/clap_test_support.h"
#include "host/registry_probe.h"

namespace tavix::test {
namespace {

TEST(ClapNamingTest, FirstInstancesOfAFreshModuleAreNumberedFromOne) {
    host::ClapModule module(clapModulePath());
    host::RegistryProbe probe;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<host::ClapInstance>> instances;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(module.create());
        ASSERT_TRUE(probe.map()) << "the first instance creates the registry";
        // A new instance may take the slot, and even the token (the same address), of one destroyed
        // before it: its name tells it apart.
        for (const host::SlotRef& s : probe.ownSlots()) {
            const std::string name = probe.nameOf(s);
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        if (i == 1) instances.erase(instances.begin()); // numbers are never reused
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Tavix #1", "Tavix #2", "Tavix #3"}));
}

} // namespace
} // namespace tavix::test
