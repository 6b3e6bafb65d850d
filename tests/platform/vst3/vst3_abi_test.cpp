/*
 * Checks the VST3 ABI declarations: how an identifier's 16 bytes are laid out from four 32-bit
 * words in the Linux and COM (Windows) layouts, how identifiers compare and that each declared
 * interface has its own, and which values the result codes, record sizes and flag constants take.
 * Identifiers are built with makeTuid and read back through bytesOf, formatTuid and tuidWord.
 * Where an expectation depends on the build, kComCompatible picks the Linux or Windows column, so
 * the same tests pass on either platform.
 */
#include "platform/vst3/vst3_abi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vst3;

// Reads exactly 16 bytes, so the argument must point at a whole identifier. The cast through
// unsigned char makes a byte such as 0xC0 compare as 192 rather than as a negative value.
std::vector<int> bytesOf(const char* tuid) {
    std::vector<int> out;
    for (int i = 0; i < 16; ++i)
        out.push_back(static_cast<unsigned char>(tuid[i]));
    return out;
}

// An identifier's bytes on each platform: the four words each highest byte first on Linux; a GUID on
// Windows (the first word and the second word's two halves lowest byte first). The declared
// identifiers carry the layout of the platform they are built for.
TEST(Vst3Tuid, InterfaceIdsUseThePlatformsByteOrder) {
    // Worked case, IComponent: on Linux the first word 0xE831FF31 gives E8 31 FF 31; on Windows it
    // gives 31 FF 31 E8. The second word 0xF2D54301 becomes D5 F2 01 43, each half reversed. Words
    // three and four keep the same byte order in both layouts.
    struct Row {
        const char* name;
        std::uint32_t words[4];
        const char* declared;
        std::vector<int> onLinux;
        std::vector<int> onWindows;
    };
    const std::vector<Row> rows = {
        {"FUnknown",
         {0x00000000, 0x00000000, 0xC0000000, 0x00000046},
         FUnknown::iid,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
        {"IComponent",
         {0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802},
         Vst::IComponent::iid,
         {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02},
         {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43, 0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}},
    };
    for (const Row& row : rows) {
        const auto [w1, w2, w3, w4] = row.words;
        EXPECT_EQ(bytesOf(makeTuid(w1, w2, w3, w4, false)), row.onLinux) << row.name;
        EXPECT_EQ(bytesOf(makeTuid(w1, w2, w3, w4, true)), row.onWindows) << row.name;
        // The header's declared iid holds only the build's own layout, so it is checked against
        // the column kComCompatible selects.
        EXPECT_EQ(bytesOf(row.declared), kComCompatible ? row.onWindows : row.onLinux) << row.name;
    }
}

// The class identifier is the same four words on both platforms, each in its platform's layout, so
// that a host's saved project finds the class on either.
TEST(Vst3Tuid, ClassIdFromFourWordsInEitherLayout) {
    const std::uint32_t vorn = fourCharWord("Vorn"), vtav = fourCharWord("Vtav");
    struct Row {
        bool com;
        const char* bytes;
    };
    for (const Row& row :
         {Row{false, "F2AEE70D00DE4F4E566F726E56746176"}, Row{true, "0DE7AEF2DE004E4F566F726E56746176"}}) {
        // Both layouts are built on every platform, because the layout flag is passed explicitly.
        const Uid cid = makeTuid(0xF2AEE70D, 0x00DE4F4E, vorn, vtav, row.com);
        EXPECT_EQ(std::string(formatTuid(cid).data()), row.bytes);
        // Bytes 8 to 15 read "VornVtav" in both layouts, since the last two words are never
        // reordered.
        EXPECT_EQ(std::string(cid.bytes + 8, 8), "VornVtav");
        // tuidWord undoes makeTuid for the given layout, so every word comes back intact whichever
        // flag is used.
        EXPECT_EQ(tuidWord(cid, 0, row.com), 0xF2AEE70Du);
        EXPECT_EQ(tuidWord(cid, 1, row.com), 0x00DE4F4Eu);
        EXPECT_EQ(tuidWord(cid, 2, row.com), 0x566F726Eu);
        EXPECT_EQ(tuidWord(cid, 3, row.com), 0x56746176u);
    }
    // Here the layout argument is left out, so the build's default layout is used. The constexpr
    // requires makeTuid to work at compile time.
    constexpr Uid cid = makeTuid(0xF2AEE70D, 0x00DE4F4E, fourCharWord("Vorn"), fourCharWord("Vtav"));
    EXPECT_EQ(tuidWord(cid, 0), 0xF2AEE70Du);
    char copy[16] = {};
    // Copies into a plain char buffer; tuidEqual then has to compare a raw buffer with a Uid.
    copyTuid(copy, cid);
    EXPECT_TRUE(tuidEqual(copy, cid));
}

// Each mismatch changes exactly one byte at a different position: the end of word four, the start
// of word one, and the end of word three. A null on either side compares unequal.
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
    // Every pair is checked once: with 30 entries that is 435 comparisons, and a failure names
    // both interfaces.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
            EXPECT_FALSE(tuidEqual(ids[i].second, ids[j].second)) << ids[i].first << " vs " << ids[j].first;
        }
    }
}

// Linux hosts use small codes; on Windows the codes are COM's HRESULTs.
TEST(Vst3Abi, ResultCodesHaveThePlatformsValues) {
    // The Windows column is unsigned because these HRESULT failure codes have their top bit set.
    // Converting one to tresult gives the value the build's declaration is expected to hold.
    // kResultOk and kResultTrue are both 0 on either platform.
    struct Row {
        tresult code;
        std::int32_t onLinux;
        std::uint32_t onWindows;
    };
    const std::vector<Row> codes = {
        {kNoInterface, -1, 0x80004002u},
        {kResultOk, 0, 0},
        {kResultTrue, 0, 0},
        {kResultFalse, 1, 1},
        {kInvalidArgument, 2, 0x80070057u},
        {kNotImplemented, 3, 0x80004001u},
        {kInternalError, 4, 0x80004005u},
        {kNotInitialized, 5, 0x8000FFFFu},
        {kOutOfMemory, 6, 0x8007000Eu},
    };
    for (const Row& row : codes)
        EXPECT_EQ(row.code, kComCompatible ? static_cast<tresult>(row.onWindows) : row.onLinux);
}

// The pairs carry no names, so a failure is reported by its row index.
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
    // 0x7FFFFFFF is the largest 32-bit signed value.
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
    // kStereo is 3 and counts 2 channels; kMono counts 1 and kEmpty counts 0.
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kStereo), 2);
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kMono), 1);
    EXPECT_EQ(Vst::getChannelCount(Vst::SpeakerArr::kEmpty), 0);
    EXPECT_STREQ(kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID");
}

} // namespace
