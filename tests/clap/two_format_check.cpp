// One process holding a VST3 and a CLAP instance of Tavix, each loaded through its module's real
// entry points: each module names its first instance "Tavix #1", and in one link group the two
// regulate each other.
#include <cmath>

#include "clap/clap_test_support.h"
#include "host/registry_probe.h"
#include "host/vst3_host.h"

namespace tavix::test {
namespace {

const char* vst3ModulePath() {
    return TAVIX_VST3_BINARY;
}

// The slot that appeared since `known` was taken; -1 when none.
host::SlotRef newSlot(host::RegistryProbe& probe, std::vector<host::SlotRef>& known) {
    host::SlotRef found;
    if (!probe.map()) return found;
    for (const host::SlotRef& s : probe.ownSlots()) {
        const bool seen = std::any_of(known.begin(), known.end(), [&](const host::SlotRef& k) {
            return k.slot == s.slot && k.token == s.token;
        });
        if (!seen && found.slot < 0) found = s;
    }
    if (found.slot >= 0) known.push_back(found);
    return found;
}

// Renders two seconds through a CLAP instance in link slot 0 while a VST3 instance in `vst3Slot`
// processes a brighter signal; answers the CLAP instance's output and its last published record.
struct PairRun {
    std::vector<float> clapOut;
    PeerRecord clapRecord;
    PeerRecord vst3Record;
};

PairRun renderPair(host::ClapModule& clapModule, host::Vst3Module& vst3Module, int vst3Slot) {
    PairRun result;
    host::RegistryProbe probe;
    std::vector<host::SlotRef> known;
    newSlot(probe, known);
    auto clap = clapModule.create();
    const host::SlotRef clapSlot = newSlot(probe, known);
    auto vst3 = vst3Module.create();
    const host::SlotRef vst3Slot_ = newSlot(probe, known);
    EXPECT_GE(clapSlot.slot, 0);
    EXPECT_GE(vst3Slot_.slot, 0);

    EXPECT_TRUE(clap->setParam(clap->findParam("Link Slot"), 0.0));
    EXPECT_TRUE(vst3->setParam(vst3->findParam("Link Slot"), vst3Slot));
    const double rate = 48000.0;
    clap->activate(rate, 512);
    vst3->activate(rate, 512);
    clap->startProcessing();
    vst3->startProcessing();
    std::vector<float> cl, cr, vl, vr;
    makeSignal(cl, cr, static_cast<std::size_t>(2 * rate), rate, 200.0, 200.0);
    makeSignal(vl, vr, static_cast<std::size_t>(2 * rate), rate, 5000.0, 7000.0);
    std::vector<float> ol(cl.size()), orr(cl.size()), vol(cl.size()), vor(cl.size());
    for (std::size_t pos = 0; pos < cl.size(); pos += 512) {
        const int n = static_cast<int>(std::min<std::size_t>(512, cl.size() - pos));
        float* cin[2] = {cl.data() + pos, cr.data() + pos};
        float* cout[2] = {ol.data() + pos, orr.data() + pos};
        float* vin[2] = {vl.data() + pos, vr.data() + pos};
        float* vout[2] = {vol.data() + pos, vor.data() + pos};
        clap->process(cin, cout, n);
        vst3->process(vin, vout, n);
    }
    clap->stopProcessing();
    vst3->stopProcessing();
    EXPECT_TRUE(probe.read(clapSlot, result.clapRecord));
    EXPECT_TRUE(probe.read(vst3Slot_, result.vst3Record));
    EXPECT_EQ(probe.linkSlotOf(vst3Slot_), static_cast<std::uint32_t>(vst3Slot));
    result.clapOut = ol;
    return result;
}

TEST(TwoFormatTest, EachModuleCountsItsOwnInstances) {
    host::ClapModule clapModule(clapModulePath());
    host::Vst3Module vst3Module(vst3ModulePath());
    host::RegistryProbe probe;
    std::vector<host::SlotRef> known;
    newSlot(probe, known);
    auto vst3 = vst3Module.create();
    const host::SlotRef vst3Slot = newSlot(probe, known);
    auto clap = clapModule.create();
    const host::SlotRef clapSlot = newSlot(probe, known);
    auto clap2 = clapModule.create();
    const host::SlotRef clap2Slot = newSlot(probe, known);
    ASSERT_GE(vst3Slot.slot, 0);
    ASSERT_GE(clapSlot.slot, 0);
    ASSERT_GE(clap2Slot.slot, 0);
    EXPECT_EQ(probe.nameOf(vst3Slot), "Tavix #1");
    EXPECT_EQ(probe.nameOf(clapSlot), "Tavix #1");
    EXPECT_EQ(probe.nameOf(clap2Slot), "Tavix #2");
}

TEST(TwoFormatTest, InstancesOfBothFormatsRegulateEachOtherInOneGroup) {
    host::ClapModule clapModule(clapModulePath());
    host::Vst3Module vst3Module(vst3ModulePath());
    const PairRun linked = renderPair(clapModule, vst3Module, 0);
    const PairRun apart = renderPair(clapModule, vst3Module, 3);
    // Both published what they measured: the dark CLAP track and the bright VST3 one.
    EXPECT_LT(linked.clapRecord.centroidHz, 1000.0f);
    EXPECT_GT(linked.vst3Record.centroidHz, 3000.0f);
    // With the VST3 peer in its group the CLAP instance corrects differently than alone.
    EXPECT_NE(linked.clapRecord.tiltDb, apart.clapRecord.tiltDb);
    EXPECT_NE(linked.clapOut, apart.clapOut);
    // Cohesion pulls the two toward the group's mean centroid: the dark track is tilted brighter,
    // the bright one darker. Pan separation moves the two, nearly equal in balance, apart: one to
    // each side (which one goes left follows from the small differences of what each measured).
    EXPECT_GT(linked.clapRecord.tiltDb, 0.1f);
    EXPECT_LT(linked.vst3Record.tiltDb, -0.1f);
    EXPECT_GT(std::fabs(linked.clapRecord.pan), 0.1f);
    EXPECT_GT(std::fabs(linked.vst3Record.pan), 0.1f);
    EXPECT_LT(linked.clapRecord.pan * linked.vst3Record.pan, 0.0f) << "the two pan apart";
    // Apart, each is alone in its group and corrects nothing.
    for (const PeerRecord* alone : {&apart.clapRecord, &apart.vst3Record}) {
        EXPECT_EQ(alone->tiltDb, 0.0f);
        EXPECT_EQ(alone->pan, 0.0f);
    }
}

} // namespace
} // namespace tavix::test
