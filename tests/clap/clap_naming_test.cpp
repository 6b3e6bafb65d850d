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
    std::vector<std::pair<int, std::uint64_t>> seen;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(module.create());
        ASSERT_TRUE(probe.map()) << "the first instance creates the registry";
        for (const host::SlotRef& s : probe.ownSlots()) {
            if (std::find(seen.begin(), seen.end(), std::make_pair(s.slot, s.token)) != seen.end()) continue;
            seen.emplace_back(s.slot, s.token);
            names.push_back(probe.nameOf(s));
        }
        if (i == 1) instances.erase(instances.begin()); // numbers are never reused
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Tavix #1", "Tavix #2", "Tavix #3"}));
}

} // namespace
} // namespace tavix::test
