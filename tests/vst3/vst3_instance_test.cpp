// One Tavix instance driven through the VST3 interface the way a host drives it: the interface
// table, buses, processing set-up, audio in both sample sizes, automation, the host's bypass, the
// host programs and the stored state.
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/alloc_guard.h"
#include "support/editor_window_type.h"
#include "vst3/vst3_module_host.h"

namespace vst3::test {
namespace {

using Vst3Instance = ModuleTest;

// Copies a fixed-size UTF-16 field up to its first zero, or up to `size` characters when the field
// has no zero, so a full 128-character name still yields a bounded string.
std::u16string text16(const char16* field, std::size_t size) {
    std::u16string s;
    for (std::size_t i = 0; i < size && field[i] != 0; ++i)
        s.push_back(field[i]);
    return s;
}

// Reads sizeof(T) bytes at `offset` in the machine's own byte order, which gives the little-endian
// reading only on little-endian machines; the caller must keep offset + sizeof(T) within the
// vector.
template <class T>
T readLE(const std::vector<unsigned char>& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Runs blocks of the test signal until `frames` samples went through.
template <class Sample>
void runAudio(Instance& plug, long frames, Vst::IParameterChanges* firstChanges = nullptr) {
    // Blocks are always 512 samples and the loop steps by 512, so `frames` is rounded up to whole
    // blocks: 3 * 4096 = 12288 gives 24 blocks. Only the first block carries `firstChanges`;
    // fill(done) continues the test signal at the running position. An ASSERT failure returns from
    // this helper only, not from the calling test.
    StereoBlock<Sample> block(512);
    for (long done = 0; done < frames; done += 512) {
        block.fill(done);
        ASSERT_EQ(block.run(plug.processor, done == 0 ? firstChanges : nullptr), kResultOk);
    }
}

// The component, processor and controller pointers must all lead to one COM identity, and
// interfaces the plug-in does not implement must be refused.
TEST_F(Vst3Instance, AnswersItsInterfacesAsOneObject) {
    auto plug = makeInstance();
    FUnknown* identity = query<FUnknown>(plug->component);
    ASSERT_NE(identity, nullptr);
    // Every interface listed here must be answered through each of the three pointers and must
    // resolve to the same FUnknown as the component's.
    const std::vector<const char*> offered = {FUnknown::iid,
                                              IPluginBase::iid,
                                              Vst::IComponent::iid,
                                              Vst::IAudioProcessor::iid,
                                              Vst::IEditController::iid,
                                              Vst::IUnitInfo::iid,
                                              Vst::IProcessContextRequirements::iid};
    for (const char* iid : offered) {
        for (FUnknown* from :
             std::initializer_list<FUnknown*>{plug->component, plug->processor, plug->controller}) {
            void* obj = nullptr;
            ASSERT_EQ(from->queryInterface(iid, &obj), kResultOk) << formatTuid(iid).data();
            ASSERT_NE(obj, nullptr);
            // Both the identity query and the interface query add a reference, so both are
            // released here to leave the count where the later check expects it.
            FUnknown* same = query<FUnknown>(static_cast<FUnknown*>(obj));
            EXPECT_EQ(same, identity);
            same->release();
            static_cast<FUnknown*>(obj)->release();
        }
    }
    const std::vector<const char*> absent = {IPlugView::iid, Vst::IConnectionPoint::iid,
                                             Vst::IEditController2::iid, Vst::IAudioPresentationLatency::iid,
                                             IPluginFactory::iid};
    for (const char* iid : absent) {
        // The out pointer starts non-null so that the test can see a refusal write nullptr into
        // it.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(plug->component->queryInterface(iid, &obj), kNoInterface) << formatTuid(iid).data();
        EXPECT_EQ(obj, nullptr);
    }
    // A null out pointer is an argument error rather than a missing interface.
    EXPECT_EQ(plug->component->queryInterface(Vst::IComponent::iid, nullptr), kInvalidArgument);

    // References balance: the object holds exactly the host's five (component, processor,
    // controller, units, identity).
    EXPECT_EQ(identity->release(), 4u);

    // There is no separate controller class; the editor view is offered for the type "editor" only.
    TUID cid = {};
    // kResultFalse means there is no controller class to create: the component object itself is
    // the controller.
    EXPECT_EQ(plug->component->getControllerClassId(cid), kResultFalse);
    IPlugView* view = plug->controller->createView(Vst::ViewType::kEditor);
    // TAVIX_EDITOR_BUILT is tested at run time, so both branches must compile in every build. In
    // the editor branch, a release that returns 0 shows the view's only reference was the one
    // createView handed out.
    if (TAVIX_EDITOR_BUILT) {
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported(tavix::test::kVst3PlatformType), kResultTrue);
        EXPECT_EQ(view->release(), 0u);
    } else {
        EXPECT_EQ(view, nullptr) << "a module without the editor offers no view";
    }
    // Any other view type, and a null type, yield no view.
    EXPECT_EQ(plug->controller->createView("other"), nullptr);
    EXPECT_EQ(plug->controller->createView(nullptr), nullptr);
    auto* requirements = query<Vst::IProcessContextRequirements>(plug->component);
    ASSERT_NE(requirements, nullptr);
    // Zero flags: the processor asks the host for no process-context fields.
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    requirements->release();
}

// Only the instance's own hold on the host context is counted: it starts at 2, drops to 1 on
// terminate and rises back to 2 on a second initialise.
TEST_F(Vst3Instance, InitialisationHoldsTheHostContextUntilTerminate) {
    auto plug = makeInstance();
    EXPECT_EQ(host.refs.load(), 2u);
    // A second initialise without terminate in between is refused, and the count stays at 2.
    EXPECT_EQ(plug->component->initialize(&host), kResultFalse); // already initialised
    EXPECT_EQ(plug->component->terminate(), kResultOk);
    EXPECT_EQ(host.refs.load(), 1u);
    EXPECT_EQ(plug->component->initialize(&host), kResultOk);
    EXPECT_EQ(host.refs.load(), 2u);

    ComponentHandler handler;
    EXPECT_EQ(plug->controller->setComponentHandler(&handler), kResultOk);
    // The handler starts with one reference of its own, so 3 means the instance holds two.
    EXPECT_EQ(handler.refs.load(), 3u); // both handler interfaces are kept
    // Destroying the instance releases both the host context and the handler, leaving each with
    // only its own reference.
    plug.reset();
    EXPECT_EQ(host.refs.load(), 1u);
    EXPECT_EQ(handler.refs.load(), 1u);
}

TEST_F(Vst3Instance, HasOneStereoBusEachWay) {
    auto plug = makeInstance();
    Vst::IComponent& c = *plug->component;
    EXPECT_EQ(c.getBusCount(Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ(c.getBusCount(Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ(c.getBusCount(Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ(c.getBusCount(Vst::kEvent, Vst::kOutput), 0);
    for (const Vst::BusDirection dir : {Vst::kInput, Vst::kOutput}) {
        Vst::BusInfo bus{};
        ASSERT_EQ(c.getBusInfo(Vst::kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.busType, Vst::kMain);
        EXPECT_EQ(bus.flags, Vst::BusInfo::kDefaultActive);
        EXPECT_FALSE(text16(bus.name, 128).empty());
        // Index 1 is past the only audio bus, and event buses do not exist, so both are argument
        // errors.
        EXPECT_EQ(c.getBusInfo(Vst::kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(c.getBusInfo(Vst::kEvent, dir, 0, bus), kInvalidArgument);
        EXPECT_EQ(c.activateBus(Vst::kAudio, dir, 0, 1), kResultOk);
        Vst::SpeakerArrangement arr = 0;
        ASSERT_EQ(plug->processor->getBusArrangement(dir, 0, arr), kResultOk);
        EXPECT_EQ(arr, Vst::SpeakerArr::kStereo);
    }
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    // Only stereo on both sides is accepted; mono on either side is refused with kResultFalse,
    // while a null array is an argument error.
    EXPECT_EQ(plug->processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    EXPECT_EQ(plug->processor->setBusArrangements(&mono, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(plug->processor->setBusArrangements(&stereo, 1, &mono, 1), kResultFalse);
    EXPECT_EQ(plug->processor->setBusArrangements(nullptr, 1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ(plug->processor->getLatencySamples(), 0u);
    // An infinite tail tells the host never to stop calling process on silent input.
    EXPECT_EQ(plug->processor->getTailSamples(), Vst::kInfiniteTail);
}

TEST_F(Vst3Instance, ProcessesBothSampleSizesAndRefusesOthers) {
    auto plug = makeInstance();
    EXPECT_EQ(plug->processor->canProcessSampleSize(Vst::kSample32), kResultTrue);
    EXPECT_EQ(plug->processor->canProcessSampleSize(Vst::kSample64), kResultTrue);
    // 2 is neither kSample32 (0) nor kSample64 (1).
    EXPECT_EQ(plug->processor->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(plug->setup(2), kResultFalse);
    // A maximum block size of 0 or a sample rate of 0.0 is rejected before any set-up takes
    // effect.
    EXPECT_EQ(plug->setup(Vst::kSample32, 0), kInvalidArgument);
    EXPECT_EQ(plug->setup(Vst::kSample32, 512, 0.0), kInvalidArgument);

    ASSERT_EQ(plug->setup(Vst::kSample32, 512, 48000.0), kResultOk);
    // The host order: set-up, activate, then start processing.
    ASSERT_EQ(plug->component->setActive(1), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    StereoBlock<float> block32(512);
    block32.fill(0);
    ASSERT_EQ(block32.run(plug->processor), kResultOk);
    // Every sample must be finite, and at least one must differ from zero, which shows the engine
    // wrote the output rather than leaving it cleared.
    bool changed = false;
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 512; ++i) {
            ASSERT_TRUE(std::isfinite(block32.out[c][i]));
            changed = changed || block32.out[c][i] != 0.0f;
        }
    }
    EXPECT_TRUE(changed);
    EXPECT_EQ(block32.outBus.silenceFlags, 0u);
    // Processing is stopped before the set-up changes to 64-bit samples, 1024-sample blocks and
    // 44.1 kHz; the component stays active throughout.
    ASSERT_EQ(plug->processor->setProcessing(0), kResultOk);

    ASSERT_EQ(plug->setup(Vst::kSample64, 1024, 44100.0), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    StereoBlock<double> block64(1024);
    block64.fill(0);
    ASSERT_EQ(block64.run(plug->processor), kResultOk);
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 1024; ++i)
            ASSERT_TRUE(std::isfinite(block64.out[c][i]));
    }
    // A sample size the block does not name is refused.
    block64.data.symbolicSampleSize = 7;
    EXPECT_EQ(block64.run(plug->processor), kInvalidArgument);
}

TEST_F(Vst3Instance, EmptyBlocksAndMissingBuffersOnlyCarryParameters) {
    auto plug = makeInstance();
    ASSERT_EQ(plug->setup(Vst::kSample32), kResultOk);
    ParamChanges changes;
    changes.add(3, 0.25); // Cohesion 25 %
    // A block with zero samples and no buffers still applies its parameter queue: Cohesion reads
    // back as 0.25 at once.
    Vst::ProcessData flush{};
    flush.symbolicSampleSize = Vst::kSample32;
    flush.numSamples = 0;
    flush.inputParameterChanges = &changes;
    EXPECT_EQ(plug->processor->process(flush), kResultOk);
    EXPECT_DOUBLE_EQ(plug->param(3), 0.25);

    // Samples announced but no buffers given: nothing to read or write, and no failure.
    Vst::ProcessData empty{};
    empty.symbolicSampleSize = Vst::kSample64;
    empty.numSamples = 256;
    empty.numInputs = 1;
    empty.numOutputs = 1;
    EXPECT_EQ(plug->processor->process(empty), kResultOk);
    Vst::AudioBusBuffers noChannels{};
    empty.inputs = &noChannels;
    empty.outputs = &noChannels;
    EXPECT_EQ(plug->processor->process(empty), kResultOk);
}

TEST_F(Vst3Instance, AutomationReachesTheEngine) {
    auto plug = makeInstance();
    ASSERT_EQ(plug->setup(Vst::kSample32), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    ParamChanges changes;
    // Link Slot has four steps, so 0.25 is slot 1 and 0.75 is slot 3 (0.75 * 4).
    changes.add(7, 0.25, 0);      // Link Slot: 1 ...
    changes.add(7, 0.75, 100);    // ... then 3: the last point counts
    changes.add(9, 1.0, 0);       // Link Params on
    changes.add(0, 2.0 / 3.0, 0); // Intensity 200 %
    // Three analysis frames, so that the engine publishes its settings into its registry slot.
    runAudio<float>(*plug, 3 * 4096, &changes);

    // After the run, each parameter holds the last point of its queue.
    EXPECT_DOUBLE_EQ(plug->param(7), 0.75);
    EXPECT_DOUBLE_EQ(plug->param(9), 1.0);
    EXPECT_DOUBLE_EQ(plug->param(0), 2.0 / 3.0);
    // The engine's published settings are read back from the shared registry; "Tavix #1" is the
    // slot name this single instance is expected to carry.
    RegistryView registry;
    const tavix::PeerSlot* slot = registry.slotNamed("Tavix #1");
    ASSERT_NE(slot, nullptr);
    // linkSlot 3 matches the 0.75 point, linkParams 1 matches the 1.0 point, and a positive
    // lastSeen shows the slot was updated.
    EXPECT_EQ(tavix::shmLoad(slot->linkSlot), 3u);
    EXPECT_EQ(tavix::shmLoad(slot->linkParams), 1u);
    EXPECT_GT(tavix::shmLoad(slot->lastSeen), 0);
}

TEST_F(Vst3Instance, ABlockBeforeTheSetUpPassesThroughAndTheRunLoopResets) {
    RunLoop loop;
    // The host context must offer this run loop before the instance is made, since the instance
    // registers its timer while it is created.
    host.runLoop = &loop;
    {
        auto plug = makeInstance();
        ASSERT_EQ(loop.timers.size(), 1u) << "a timer on the run loop the host context offers";
        StereoBlock<double> block(512);
        block.fill(0);
        {
            // No set-up yet: the audio thread passes the block through and does none of the reset.
            tavix::test::AllocGuard guard;
            // The guard fails the test if the pass-through block allocates.
            ASSERT_EQ(block.run(plug->processor), kResultOk);
        }
        // Bit-for-bit equality of the double buffers shows the block was copied through
        // unprocessed.
        EXPECT_EQ(block.out, block.in);
        // The timer's work runs here on the main thread; after it, the next block goes through the
        // engine, whose single-precision arithmetic makes the output differ from the input.
        loop.fire(); // the host's main thread
        block.fill(512);
        ASSERT_EQ(block.run(plug->processor), kResultOk);
        EXPECT_NE(block.out, block.in) << "processed by the plug-in (in single precision)";
        // close must remove the timer from the run loop before the instance goes away.
        plug->close();
        EXPECT_TRUE(loop.timers.empty()) << "the timer goes with terminate";
    }
    // Back to the loop's own single reference once the instance is destroyed.
    EXPECT_EQ(loop.refs.load(), 1u);
    // `loop` is destroyed when the test ends, so the host context must stop pointing at it.
    host.runLoop = nullptr;
}

TEST_F(Vst3Instance, HostBypassPassesAudioThroughUntouched) {
    auto plug = makeInstance();
    ASSERT_EQ(plug->setup(Vst::kSample64), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    StereoBlock<double> block(512);
    block.fill(0); // values that single precision cannot hold exactly
    ParamChanges on;
    on.add(kBypassId, 1.0);
    ASSERT_EQ(block.run(plug->processor, &on), kResultOk);
    // Exact equality for input that float cannot hold shows the bypass copies the doubles
    // directly, with no trip through single precision.
    EXPECT_EQ(block.out, block.in);
    EXPECT_EQ(plug->param(kBypassId), 1.0);

    ParamChanges off;
    off.add(kBypassId, 0.0);
    block.fill(512);
    ASSERT_EQ(block.run(plug->processor, &off), kResultOk);
    // With the bypass off again, the float engine's rounding makes the output differ.
    EXPECT_NE(block.out, block.in); // processed in single precision by the plug-in
    EXPECT_EQ(plug->param(kBypassId), 0.0);

    // The controller can set it too, and a program change in the block is left to the controller.
    EXPECT_EQ(plug->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    ParamChanges program;
    // A program change that arrives in the audio queue is ignored by the processor: the audio
    // still passes through under the controller-set bypass.
    program.add(kProgramId, 1.0);
    block.fill(1024);
    ASSERT_EQ(block.run(plug->processor, &program), kResultOk);
    EXPECT_EQ(block.out, block.in);
    // Program 1.0 is Spatial Only, which would set Separation to 0, so a Separation still at its
    // default of 1.0 proves no program was applied.
    EXPECT_DOUBLE_EQ(plug->param(1), 1.0); // Separation still 100 %: no program was applied
}

TEST_F(Vst3Instance, NotANumberInAParameterQueueChangesNothing) {
    auto plug = makeInstance();
    ASSERT_EQ(plug->setup(Vst::kSample64), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    ASSERT_EQ(plug->controller->setParamNormalized(0, 0.5), kResultOk);
    ASSERT_EQ(plug->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    StereoBlock<double> block(512);
    // Eight blocks of 512 samples, each carrying the same NaN-laden queue.
    for (long start = 0; start < 4096; start += 512) {
        ParamChanges changes;
        changes.add(0, 0.9, 0);
        // Because the last point of the queue is NaN, Intensity stays at 0.5; the earlier 0.9
        // point is not applied either.
        changes.add(0, nan, 200); // the point that counts
        // A NaN bypass value leaves the bypass on, and a NaN program value recalls no program.
        changes.add(kBypassId, nan);
        changes.add(kProgramId, nan);
        block.fill(start);
        ASSERT_EQ(block.run(plug->processor, &changes), kResultOk);
        EXPECT_EQ(block.out, block.in) << "the host's bypass stays on";
    }
    EXPECT_EQ(plug->param(0), 0.5);
    EXPECT_EQ(plug->param(kBypassId), 1.0);

    // With the bypass off, the audio stays finite and the parameter where it was.
    ParamChanges off;
    off.add(kBypassId, 0.0);
    // With the bypass released, a NaN value for Intensity still leaves it at 0.5, and the engine's
    // output must be finite.
    off.add(0, nan);
    block.fill(4096);
    ASSERT_EQ(block.run(plug->processor, &off), kResultOk);
    EXPECT_NE(block.out, block.in);
    for (const auto& channel : block.out)
        for (double v : channel)
            ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(plug->param(0), 0.5);
}

TEST_F(Vst3Instance, DescribesItsParameters) {
    auto plug = makeInstance();
    Vst::IEditController& ec = *plug->controller;
    // Fourteen parameters: twelve engine parameters with ids 0 to 11, then the host bypass and the
    // program change.
    ASSERT_EQ(ec.getParameterCount(), 14);
    struct Row {
        Vst::ParamID id;
        std::u16string title, units;
        int32 steps;
        double def;
        int32 flags;
    };
    constexpr int32 kAuto = Vst::ParameterInfo::kCanAutomate;
    constexpr int32 kList = Vst::ParameterInfo::kIsList;
    // The rows are in index order, so row i describes the parameter at index i. Defaults are
    // normalised: Intensity's 100/300 is 100 % on a 0 to 300 % scale. The program-change parameter
    // has three steps for four programs and is the only one not automatable.
    const Row rows[] = {
        {0, u"Intensity", u"%", 0, 100.0 / 300.0, kAuto},
        {1, u"Separation", u"%", 0, 1.0, kAuto},
        {2, u"Alignment", u"%", 0, 0.2, kAuto},
        {3, u"Cohesion", u"%", 0, 0.5, kAuto},
        {4, u"Pan Spread", u"%", 0, 0.3, kAuto},
        {5, u"Reactivity", u"%", 0, 0.5, kAuto},
        {6, u"Pin Center", u"", 1, 0.0, kAuto | kList},
        {7, u"Link Slot", u"", 4, 0.0, kAuto},
        {8, u"Bypass", u"", 1, 0.0, kAuto},
        {9, u"Link Params", u"", 1, 0.0, kAuto | kList},
        {10, u"Crest", u"%", 0, 0.5, kAuto},
        {11, u"Crest Spread", u"%", 0, 0.0, kAuto},
        {kBypassId, u"Host Bypass", u"", 1, 0.0, kAuto | Vst::ParameterInfo::kIsBypass},
        {kProgramId, u"Program", u"", 3, 0.0, Vst::ParameterInfo::kIsProgramChange | kList},
    };
    for (int32 i = 0; i < 14; ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(ec.getParameterInfo(i, info), kResultOk) << i;
        const Row& row = rows[i];
        EXPECT_EQ(info.id, row.id) << i;
        EXPECT_EQ(text16(info.title, 128), row.title) << i;
        EXPECT_EQ(text16(info.units, 128), row.units) << i;
        EXPECT_EQ(info.stepCount, row.steps) << i;
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, row.def) << i;
        EXPECT_EQ(info.unitId, Vst::kRootUnitId) << i;
        EXPECT_EQ(info.flags, row.flags) << i;
        // A new instance reports every parameter at its default.
        EXPECT_DOUBLE_EQ(ec.getParamNormalized(row.id), row.def) << i;
    }
    Vst::ParameterInfo info{};
    // Index 14 is one past the end, and -1 is below the start.
    EXPECT_EQ(ec.getParameterInfo(14, info), kInvalidArgument);
    EXPECT_EQ(ec.getParameterInfo(-1, info), kInvalidArgument);
}

TEST_F(Vst3Instance, ConvertsValuesAndTexts) {
    auto plug = makeInstance();
    Vst::IEditController& ec = *plug->controller;
    struct Case {
        Vst::ParamID id;
        double normalized;
        std::u16string text;
    };
    // Intensity maps 0..1 onto 0..300, so 0.5 reads "150.0"; Crest maps onto -100..100, so 0.25
    // reads -100 + 0.25 * 200 = -50. Program 1/3 is 1/3 * 3 = 1, which is Wild, and 1.0 is 3,
    // Spatial Only.
    const Case cases[] = {
        {0, 0.5, u"150.0"},
        {10, 0.25, u"-50.0"},
        {6, 1.0, u"on"},
        {7, 0.5, u"2"},
        {kBypassId, 1.0, u"on"},
        {kBypassId, 0.0, u"off"},
        {kProgramId, 1.0, u"Spatial Only"},
        {kProgramId, 1.0 / 3.0, u"Wild"},
    };
    for (const Case& c : cases) {
        Vst::String128 out{};
        ASSERT_EQ(ec.getParamStringByValue(c.id, c.normalized, out), kResultOk) << c.id;
        EXPECT_EQ(text16(out, 128), c.text) << c.id;
        Vst::String128 in{};
        // The zero-initialised buffer keeps the copied text terminated, since each case's text is
        // far shorter than 128 characters.
        std::copy(c.text.begin(), c.text.end(), in);
        double back = -1.0;
        ASSERT_EQ(ec.getParamValueByString(c.id, in, back), kResultOk) << c.id;
        // Parsing the printed text must give back the normalised value within 1e-12.
        EXPECT_NEAR(back, c.normalized, 1e-12) << c.id;
    }
    Vst::String128 junk{u'x', u'y'};
    double v = 0.0;
    // Text that is neither a number nor a program name is refused for both kinds of parameter.
    EXPECT_EQ(ec.getParamValueByString(0, junk, v), kResultFalse);
    EXPECT_EQ(ec.getParamValueByString(kProgramId, junk, v), kResultFalse);
    Vst::String128 out{};
    // An unknown id is an argument error for conversion, but only kResultFalse for
    // setParamNormalized; a NaN value is an argument error.
    EXPECT_EQ(ec.getParamStringByValue(12345, 0.5, out), kInvalidArgument);
    EXPECT_EQ(ec.setParamNormalized(12345, 0.5), kResultFalse);
    EXPECT_EQ(ec.setParamNormalized(0, std::nan("")), kInvalidArgument);

    EXPECT_DOUBLE_EQ(ec.normalizedParamToPlain(0, 0.5), 150.0);
    // Stepped parameters round to the nearest step: 0.7 * 4 = 2.8 gives slot 3, and the program's
    // 0.5 * 3 = 1.5 gives 2 (halves up). Crest's plain 0.0 sits in the middle of -100..100, so it
    // normalises to 0.5.
    EXPECT_DOUBLE_EQ(ec.normalizedParamToPlain(7, 0.7), 3.0);
    EXPECT_DOUBLE_EQ(ec.plainParamToNormalized(10, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(ec.normalizedParamToPlain(kProgramId, 0.5), 2.0);
    EXPECT_DOUBLE_EQ(ec.plainParamToNormalized(kProgramId, 3.0), 1.0);
    // Bypass has one step, so 0.7 rounds up to on.
    EXPECT_DOUBLE_EQ(ec.normalizedParamToPlain(kBypassId, 0.7), 1.0);
}

TEST_F(Vst3Instance, OffersTheHostProgramsAsAProgramList) {
    auto plug = makeInstance();
    Vst::IUnitInfo& units = *plug->units;
    // One root unit that owns the only program list, whose four programs match the program-change
    // parameter's three steps.
    ASSERT_EQ(units.getUnitCount(), 1);
    Vst::UnitInfo unit{};
    ASSERT_EQ(units.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, Vst::kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_FALSE(text16(unit.name, 128).empty());
    ASSERT_EQ(units.getProgramListCount(), 1);
    Vst::ProgramListInfo list{};
    ASSERT_EQ(units.getProgramListInfo(0, list), kResultOk);
    // The list's id must be the one the unit names as its program list.
    EXPECT_EQ(list.id, unit.programListId);
    EXPECT_EQ(list.programCount, 4);
    EXPECT_FALSE(text16(list.name, 128).empty());
    const std::u16string names[] = {u"Subtle", u"Wild", u"Spectral Only", u"Spatial Only"};
    for (int32 i = 0; i < 4; ++i) {
        Vst::String128 name{};
        ASSERT_EQ(units.getProgramName(list.id, i, name), kResultOk);
        EXPECT_EQ(text16(name, 128), names[i]);
    }
    Vst::String128 name{};
    // Program index 4 is past the end, and any other list id is unknown.
    EXPECT_EQ(units.getProgramName(list.id, 4, name), kInvalidArgument);
    EXPECT_EQ(units.getProgramName(list.id + 1, 0, name), kInvalidArgument);
}

TEST_F(Vst3Instance, ProgramChangeParameterRecallsAProgram) {
    ComponentHandler handler; // outlives the instance that holds it
    auto plug = makeInstance();
    ASSERT_EQ(plug->controller->setComponentHandler(&handler), kResultOk);
    Vst::IEditController& ec = *plug->controller;

    struct Case {
        double x; // normalised program-change value; the program is 3x rounded, halves up
        double intensity, separation, alignment, cohesion, panSpread, reactivity;
    };
    const Case cases[] = {
        {1.0, 100, 0, 0, 0, 60, 50},      // Spatial Only
        {0.5, 100, 100, 0, 60, 0, 50},    // 1.5 -> Spectral Only
        {0.16, 100, 100, 20, 50, 30, 50}, // 0.48 -> Subtle
        {0.49, 220, 100, 45, 65, 55, 70}, // 1.47 -> Wild
    };
    for (const Case& c : cases) {
        // Values no program names go back to their defaults.
        ASSERT_EQ(ec.setParamNormalized(10, 1.0), kResultOk); // Crest 100 %
        ASSERT_EQ(ec.setParamNormalized(7, 1.0), kResultOk);  // Link Slot 4
        handler.restarts.clear();
        ASSERT_EQ(ec.setParamNormalized(kProgramId, c.x), kResultOk);
        // Each recall must ask the host to re-read parameter values with one restart carrying
        // kParamValuesChanged, and nothing else.
        EXPECT_EQ(handler.restarts, std::vector<int32>{Vst::kParamValuesChanged});
        // Intensity is compared on its 0..300 scale and the rest on 0..100: Wild's 220 becomes
        // 220/300.
        EXPECT_NEAR(plug->param(0), c.intensity / 300.0, 1e-12) << c.x;
        EXPECT_NEAR(plug->param(1), c.separation / 100.0, 1e-12) << c.x;
        EXPECT_NEAR(plug->param(2), c.alignment / 100.0, 1e-12) << c.x;
        EXPECT_NEAR(plug->param(3), c.cohesion / 100.0, 1e-12) << c.x;
        EXPECT_NEAR(plug->param(4), c.panSpread / 100.0, 1e-12) << c.x;
        EXPECT_NEAR(plug->param(5), c.reactivity / 100.0, 1e-12) << c.x;
        // Crest back at 0.5 (plain 0) and Link Slot back at 0 are the defaults the programs do not
        // name.
        EXPECT_EQ(plug->param(10), 0.5) << c.x;
        EXPECT_EQ(plug->param(7), 0.0) << c.x;
    }
    // The last case set 0.49, yet the value reads 1/3: the parameter keeps the rounded program (1
    // of 3 steps), not the raw value.
    EXPECT_NEAR(plug->param(kProgramId), 1.0 / 3.0, 1e-12);
}

TEST_F(Vst3Instance, StateRoundTripIsByteIdentical) {
    auto a = makeInstance();
    ASSERT_EQ(a->controller->setParamNormalized(0, 0.5), kResultOk);   // Intensity 150
    ASSERT_EQ(a->controller->setParamNormalized(4, 0.123), kResultOk); // Pan Spread 12.3
    ASSERT_EQ(a->controller->setParamNormalized(7, 0.5), kResultOk);   // Link Slot 2
    ASSERT_EQ(a->controller->setParamNormalized(10, 0.0), kResultOk);  // Crest -100
    ASSERT_EQ(a->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    const std::vector<unsigned char> saved = a->state();
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kStateSize));
    // Fixed layout: a four-byte tag, int32 fields at 4, 72 and 76, then the twelve engine
    // parameters as plain doubles from offset 124, indexed by parameter id; 124 + 12 * 8 = 220 is
    // where the host bypass int32 sits.
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "XVAT");
    EXPECT_EQ(readLE<std::int32_t>(saved, 4), 5);
    EXPECT_EQ(readLE<std::int32_t>(saved, 72), 960);
    EXPECT_EQ(readLE<std::int32_t>(saved, 76), 600);
    // Plain values are stored, not normalised ones: Intensity 0.5 is 150.0, Link Slot 0.5 is 2.0,
    // Crest 0.0 is -100.0.
    EXPECT_EQ(readLE<double>(saved, 124 + 0 * 8), 150.0);
    EXPECT_DOUBLE_EQ(readLE<double>(saved, 124 + 4 * 8), 12.3);
    EXPECT_EQ(readLE<double>(saved, 124 + 7 * 8), 2.0);
    EXPECT_EQ(readLE<double>(saved, 124 + 10 * 8), -100.0);
    EXPECT_EQ(readLE<std::int32_t>(saved, 220), 1); // host bypass

    auto b = makeInstance();
    MemoryStream stream(saved);
    // setState must consume exactly the state's bytes, and a following getState must reproduce
    // them byte for byte.
    ASSERT_EQ(b->component->setState(&stream), kResultOk);
    EXPECT_EQ(stream.cursor, kStateSize);
    EXPECT_EQ(b->state(), saved);
    for (const Vst::ParamID id : {0u, 4u, 7u, 10u, kBypassId})
        EXPECT_DOUBLE_EQ(b->param(id), a->param(id)) << id;
    // The controller side reads the same state (one object).
    EXPECT_EQ(b->controller->setComponentState(&stream), kResultOk);
    MemoryStream controllerState;
    ASSERT_EQ(b->controller->getState(&controllerState), kResultOk);
    // The controller's getState writes the same bytes as the component's.
    EXPECT_EQ(controllerState.data, saved);
}

TEST_F(Vst3Instance, RefusesTruncatedAndOversizedStates) {
    auto a = makeInstance();
    ASSERT_EQ(a->controller->setParamNormalized(0, 1.0), kResultOk); // Intensity 300
    ASSERT_EQ(a->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    const std::vector<unsigned char> saved = a->state();
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kStateSize));

    auto b = makeInstance();
    // Cut inside the header, the name, the link record or the parameters: refused.
    for (const std::size_t size : {0u, 3u, 7u, 40u, 100u, 123u, 200u, 219u}) {
        const std::vector<unsigned char> cut(saved.begin(), saved.begin() + static_cast<long>(size));
        EXPECT_EQ(b->loadState(cut), kResultFalse) << size;
        EXPECT_EQ(b->param(kBypassId), 0.0) << size;
    }
    // Without the bypass flag the chunk is whole: accepted, with the bypass off.
    const std::vector<unsigned char> noFlag(saved.begin(), saved.begin() + 220);
    EXPECT_EQ(b->loadState(noFlag), kResultOk);
    EXPECT_EQ(b->param(0), 1.0);
    EXPECT_EQ(b->param(kBypassId), 0.0);

    // More than 64 KiB of bytes that hold no state: the reading stops at the limit, and values that
    // are no numbers change nothing.
    auto c = makeInstance();
    // 100 KiB of 0xFF bytes, which read as doubles are NaN. The return value is not checked; only
    // the bound on reading and the unchanged values matter.
    MemoryStream garbage(std::vector<unsigned char>(100 * 1024, 0xFF));
    c->component->setState(&garbage);
    // 64 KiB in reads of 128 bytes is 512 reads, plus one.
    EXPECT_LE(garbage.reads, 64 * 1024 / 128 + 1); // it stops reading past the limit
    // Intensity is still at its default of 100/300, so the garbage changed nothing.
    EXPECT_DOUBLE_EQ(c->param(0), 100.0 / 300.0);
    EXPECT_EQ(c->param(kBypassId), 0.0);
    // Exactly 64 KiB (the state and trailing bytes) is within the limit.
    std::vector<unsigned char> huge = saved;
    // The saved state followed by zero bytes up to exactly 65536 bytes is within the limit and
    // loads.
    huge.resize(64 * 1024);
    EXPECT_EQ(c->loadState(huge), kResultOk);
    EXPECT_EQ(c->param(0), 1.0);
    EXPECT_EQ(c->param(kBypassId), 1.0);

    // A stream that cannot be read or written fails the call.
    MemoryStream broken(saved);
    // A failing read refuses setState, and a failing write refuses getState.
    broken.failReads = true;
    EXPECT_EQ(c->component->setState(&broken), kResultFalse);
    MemoryStream readOnly;
    readOnly.failWrites = true;
    EXPECT_EQ(c->component->getState(&readOnly), kResultFalse);
    MemoryStream trickle; // a stream that takes a few bytes per write still gets all of them
    // getState must keep writing until a stream that accepts at most 5 bytes per write has taken
    // the whole state.
    trickle.maxWriteChunk = 5;
    ASSERT_EQ(c->component->getState(&trickle), kResultOk);
    EXPECT_EQ(trickle.data.size(), static_cast<std::size_t>(kStateSize));
    // A null stream is an argument error for both calls.
    EXPECT_EQ(c->component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(c->component->getState(nullptr), kInvalidArgument);
}

// A host may keep its own data before and after the state in one stream. The state is restored
// however much follows it, and the stream is left right after the state for the host to read on,
// also when the stream cannot tell its position.
TEST_F(Vst3Instance, StateAmidTheHostsOwnDataIsRestoredAndTheStreamLeftAfterIt) {
    auto a = makeInstance();
    ASSERT_EQ(a->controller->setParamNormalized(0, 1.0), kResultOk);  // Intensity 300
    ASSERT_EQ(a->controller->setParamNormalized(4, 0.25), kResultOk); // Pan Spread 25
    ASSERT_EQ(a->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    const std::vector<unsigned char> saved = a->state();
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kStateSize));

    struct Row {
        std::size_t before; // the host's bytes ahead of the state (the stream starts there)
        std::size_t after;  // the host's bytes after it
        bool canTell;
    };
    const Row rows[] = {
        {0, 100 * 1024, true},  {37, 100 * 1024, true}, {0, 100 * 1024, false},
        {37, 64 * 1024, false}, {0, 1024 * 1024, true}, {0, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.before << " bytes before, " << row.after << " after, "
                                          << (row.canTell ? "tells" : "does not tell"));
        // The host's bytes are 0x5A before the state and 0xA5 after it, and the stream's cursor
        // starts at the state. With failTell set, the stream cannot report its position.
        std::vector<unsigned char> bytes(row.before, 0x5A);
        bytes.insert(bytes.end(), saved.begin(), saved.end());
        bytes.resize(bytes.size() + row.after, 0xA5);
        MemoryStream stream(bytes);
        stream.cursor = static_cast<int64>(row.before);
        stream.failTell = !row.canTell;

        auto b = makeInstance();
        ASSERT_EQ(b->component->setState(&stream), kResultOk);
        // The reader may take in more than the state, yet must leave the cursor exactly kStateSize
        // past where it started, whether or not the stream can tell its position.
        EXPECT_EQ(stream.cursor, static_cast<int64>(row.before) + kStateSize) << "right after the state";
        // One more read than the 513 allowed in the truncation test: at most 64 KiB / 128 = 512
        // reads plus two.
        EXPECT_LE(stream.reads, 64 * 1024 / 128 + 2) << "no more than the limit is read";
        // The state must load identically whether 10 bytes or 1 MiB follow it.
        EXPECT_EQ(b->state(), saved);
        for (const Vst::ParamID id : {0u, 4u, kBypassId})
            EXPECT_DOUBLE_EQ(b->param(id), a->param(id)) << id;
    }
}

TEST_F(Vst3Instance, StateIsRestoredWhateverSizesTheStreamsReadsDeliver) {
    auto a = makeInstance();
    ASSERT_EQ(a->controller->setParamNormalized(0, 0.8), kResultOk);  // Intensity 240
    ASSERT_EQ(a->controller->setParamNormalized(11, 0.4), kResultOk); // Crest Spread 40
    ASSERT_EQ(a->controller->setParamNormalized(kBypassId, 1.0), kResultOk);
    const std::vector<unsigned char> saved = a->state();
    ASSERT_EQ(saved.size(), static_cast<std::size_t>(kStateSize));

    struct Row {
        const char* what;
        int32 maxReadChunk;
        int64 readSegment;
    };
    // maxReadChunk caps the bytes a single read returns, and readSegment makes reads stop at
    // multiples of that many bytes; 0 leaves either setting off. The state must be put together
    // from however many short reads arrive.
    const Row rows[] = {
        {"reads of 1 byte", 1, 0},         {"reads of 7 bytes", 7, 0},
        {"reads of 64 bytes", 64, 0},      {"reads of 100 bytes", 100, 0},
        {"reads of 127 bytes", 127, 0},    {"segments of 150 bytes: 128, then 22", 0, 150},
        {"segments of 128 bytes", 0, 128}, {"whole reads", 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto b = makeInstance();
        MemoryStream stream(saved);
        stream.maxReadChunk = row.maxReadChunk;
        stream.readSegment = row.readSegment;
        ASSERT_EQ(b->component->setState(&stream), kResultOk);
        // In every case the cursor must end exactly at the end of the state, neither short of it
        // nor past it.
        EXPECT_EQ(stream.cursor, kStateSize);
        EXPECT_EQ(b->state(), saved);
        for (const Vst::ParamID id : {0u, 11u, kBypassId})
            EXPECT_DOUBLE_EQ(b->param(id), a->param(id)) << id;
    }
}

TEST_F(Vst3Instance, ProgramFormStateSetsParametersOnly) {
    // Twelve doubles without the header: the form the host programs are kept in.
    auto plug = makeInstance();
    // 96 bytes are twelve doubles of 8 bytes, copied in the machine's byte order.
    std::vector<unsigned char> bytes(96);
    const double values[12] = {250, 10, 20, 30, 40, 50, 1, 3, 0, 1, -20, 70};
    std::memcpy(bytes.data(), values, sizeof values);
    ASSERT_EQ(plug->loadState(bytes), kResultOk);
    // Plain values are normalised on loading: Intensity 250 becomes 250/300, Link Slot 3 becomes
    // 3/4 = 0.75, and Crest -20 becomes (-20 + 100) / 200 = 0.4.
    EXPECT_NEAR(plug->param(0), 250.0 / 300.0, 1e-12);
    EXPECT_EQ(plug->param(7), 0.75);
    EXPECT_EQ(plug->param(9), 1.0);
    EXPECT_NEAR(plug->param(10), 0.4, 1e-12);
    // This form has no bypass flag, so the host bypass stays off.
    EXPECT_EQ(plug->param(kBypassId), 0.0);
}

TEST_F(Vst3Instance, AudioPathAllocatesNothing) {
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows module allocates through its own import of the C runtime, which this "
                    "program cannot watch; the plug-in's audio path is checked in process (tests/plugin)";
#endif
    auto plug = makeInstance();
    // The guard sees what the module allocates (it uses this program's allocation functions).
    MemoryStream stream;
    stream.data.reserve(4096);
    tavix::test::armAllocGuard();
    plug->component->getState(&stream);
    EXPECT_GT(tavix::test::disarmAllocGuard().allocations, 0u);

    ASSERT_EQ(plug->setup(Vst::kSample32, 512), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    StereoBlock<float> block32(512);
    StereoBlock<double> block64(512);
    ParamChanges changes;
    changes.add(0, 0.4);
    changes.add(kBypassId, 0.0);
    block32.fill(0);
    // The first block after set-up runs outside the guard; only the blocks after it are required
    // not to allocate.
    ASSERT_EQ(block32.run(plug->processor), kResultOk); // first block after set-up
    {
        tavix::test::AllocGuard guard;
        // Nineteen further blocks, each with the same parameter changes and bypass value, must
        // allocate nothing.
        for (int i = 1; i < 20; ++i) {
            block32.fill(512L * i);
            ASSERT_EQ(block32.run(plug->processor, &changes), kResultOk);
        }
    }
    // Processing is stopped, the set-up switched to 64-bit samples, and the same check repeated on
    // the double path.
    ASSERT_EQ(plug->processor->setProcessing(0), kResultOk);
    ASSERT_EQ(plug->setup(Vst::kSample64, 512), kResultOk);
    ASSERT_EQ(plug->processor->setProcessing(1), kResultOk);
    block64.fill(0);
    ASSERT_EQ(block64.run(plug->processor), kResultOk);
    {
        tavix::test::AllocGuard guard;
        for (int i = 1; i < 20; ++i) {
            block64.fill(512L * i);
            ASSERT_EQ(block64.run(plug->processor, &changes), kResultOk);
        }
    }
}

} // namespace
} // namespace vst3::test
