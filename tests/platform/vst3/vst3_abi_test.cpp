#include "platform/vst3/vst3_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vst3;

std::vector<int> bytesOf(const char* tuid) {
    std::vector<int> out;
    for (int i = 0; i < 16; ++i)
        out.push_back(static_cast<unsigned char>(tuid[i]));
    return out;
}

TEST(Vst3Tuid, InterfaceIdsUseTheLinuxByteOrder) {
    // The root interface id as Linux hosts compare it: words stored highest byte first.
    const std::vector<int> funknown = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_EQ(bytesOf(FUnknown::iid), funknown);

    const std::vector<int> component = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                        0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(bytesOf(Vst::IComponent::iid), component);
}

TEST(Vst3Tuid, ClassIdFromFourWordsPrintsTheWordsInOrder) {
    constexpr Uid cid = makeTuid(0xF2AEE70D, 0x00DE4F4E, fourCharWord("Vorn"), fourCharWord("Vtav"));
    EXPECT_EQ(std::string(formatTuid(cid).data()), "F2AEE70D00DE4F4E566F726E56746176");
    EXPECT_EQ(std::string(cid.bytes + 8, 8), "VornVtav");
    EXPECT_EQ(tuidWord(cid, 0), 0xF2AEE70Du);
    EXPECT_EQ(tuidWord(cid, 1), 0x00DE4F4Eu);
    EXPECT_EQ(tuidWord(cid, 2), 0x566F726Eu);
    EXPECT_EQ(tuidWord(cid, 3), 0x56746176u);

    char copy[16] = {};
    copyTuid(copy, cid);
    EXPECT_TRUE(tuidEqual(copy, cid));
}

TEST(Vst3Tuid, EqualityLooksAtAllSixteenBytes) {
    constexpr Uid a = makeTuid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    EXPECT_TRUE(tuidEqual(a, makeTuid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10)));
    EXPECT_FALSE(tuidEqual(a, makeTuid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F11))); // last byte
    EXPECT_FALSE(tuidEqual(a, makeTuid(0x11020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10))); // first byte
    EXPECT_FALSE(tuidEqual(a, makeTuid(0x01020304, 0x05060708, 0x090A0B0D, 0x0D0E0F10))); // middle
    EXPECT_FALSE(tuidEqual(a, nullptr));
    EXPECT_FALSE(tuidEqual(nullptr, a));
}

TEST(Vst3Tuid, EveryDeclaredInterfaceHasItsOwnId) {
    const std::vector<std::pair<const char*, const char*>> ids = {
        {"FUnknown", FUnknown::iid},
        {"IPluginBase", IPluginBase::iid},
        {"IBStream", IBStream::iid},
        {"ISizeableStream", ISizeableStream::iid},
        {"IPluginFactory", IPluginFactory::iid},
        {"IPluginFactory2", IPluginFactory2::iid},
        {"IPluginFactory3", IPluginFactory3::iid},
        {"IPlugView", IPlugView::iid},
        {"IPlugFrame", IPlugFrame::iid},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid},
        {"Linux::IEventHandler", Linux::IEventHandler::iid},
        {"Linux::ITimerHandler", Linux::ITimerHandler::iid},
        {"Linux::IRunLoop", Linux::IRunLoop::iid},
        {"IComponent", Vst::IComponent::iid},
        {"IAudioProcessor", Vst::IAudioProcessor::iid},
        {"IAudioPresentationLatency", Vst::IAudioPresentationLatency::iid},
        {"IProcessContextRequirements", Vst::IProcessContextRequirements::iid},
        {"IComponentHandler", Vst::IComponentHandler::iid},
        {"IComponentHandler2", Vst::IComponentHandler2::iid},
        {"IEditController", Vst::IEditController::iid},
        {"IEditController2", Vst::IEditController2::iid},
        {"IUnitHandler", Vst::IUnitHandler::iid},
        {"IUnitInfo", Vst::IUnitInfo::iid},
        {"IParamValueQueue", Vst::IParamValueQueue::iid},
        {"IParameterChanges", Vst::IParameterChanges::iid},
        {"IEventList", Vst::IEventList::iid},
        {"IAttributeList", Vst::IAttributeList::iid},
        {"IMessage", Vst::IMessage::iid},
        {"IConnectionPoint", Vst::IConnectionPoint::iid},
        {"IHostApplication", Vst::IHostApplication::iid},
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            EXPECT_FALSE(tuidEqual(ids[i].second, ids[j].second)) << ids[i].first << " vs " << ids[j].first;
        }
    }
}

TEST(Vst3Abi, ResultCodesHaveTheirLinuxValues) {
    const std::vector<std::pair<tresult, int>> codes = {
        {kNoInterface, -1},  {kResultOk, 0},        {kResultTrue, 0},
        {kResultFalse, 1},   {kInvalidArgument, 2}, {kNotImplemented, 3},
        {kInternalError, 4}, {kNotInitialized, 5},  {kOutOfMemory, 6},
    };
    for (const auto& [code, value] : codes)
        EXPECT_EQ(code, value);
}

TEST(Vst3Abi, RecordSizesMatchThe64BitLinuxLayout) {
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
        {sizeof(PFactoryInfo), 452},
        {sizeof(PClassInfo), 116},
        {sizeof(PClassInfo2), 440},
        {sizeof(PClassInfoW), 696},
        {sizeof(Vst::BusInfo), 276},
        {sizeof(Vst::RoutingInfo), 12},
        {sizeof(Vst::ProcessSetup), 24},
        {sizeof(Vst::AudioBusBuffers), 24},
        {sizeof(Vst::ProcessData), 80},
        {sizeof(Vst::ProcessContext), 112},
        {sizeof(Vst::ParameterInfo), 792},
        {sizeof(Vst::UnitInfo), 268},
        {sizeof(Vst::ProgramListInfo), 264},
        {sizeof(Vst::Event), 48},
        {sizeof(ViewRect), 16},
    };
    for (std::size_t i = 0; i < sizes.size(); ++i)
        EXPECT_EQ(sizes[i].first, sizes[i].second) << "row " << i;
}

TEST(Vst3Abi, FlagsAndSpeakerConstants) {
    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    EXPECT_EQ(Vst::kDefaultFactoryFlags, 16);
    EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
    EXPECT_EQ(Vst::kSimpleModeSupported, 2u);
    EXPECT_EQ(Vst::ParameterInfo::kCanAutomate, 1);
    EXPECT_EQ(Vst::ParameterInfo::kIsBypass, 1 << 16);
    EXPECT_EQ(Vst::ParameterInfo::kIsProgramChange, 1 << 15);
    EXPECT_EQ(Vst::kParamValuesChanged, 4);
    EXPECT_EQ(Vst::kLatencyChanged, 8);
    EXPECT_EQ(Vst::kInfiniteTail, 0xFFFFFFFFu);
    EXPECT_EQ(Vst::kRootUnitId, 0);
    EXPECT_EQ(Vst::kNoProgramListId, -1);
    EXPECT_EQ(Vst::SpeakerArr::kStereo, 3u);
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kStereo), 2);
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kMono), 1);
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kEmpty), 0);
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
}

} // namespace
