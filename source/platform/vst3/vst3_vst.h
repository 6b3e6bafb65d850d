// VST3 binary interface, audio part (namespace vst3::Vst): component, audio processor, edit
// controller, units and programs, parameter changes, events, host application and messages,
// with the records they exchange. Layouts and vtable orders are those of 64-bit Linux and Windows.
#pragma once

#include "platform/vst3/vst3_base.h"

namespace vst3 {

struct IPlugView;

namespace Vst {

// ---------------------------------------------------------------------------------------------
// Basic types

using TChar = char16;
using String128 = TChar[128];
using CString = const char8*;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ParamValue = double;
using ParamID = uint32;
using ProgramListID = int32;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;

// All bits set; it lies above kMaxParamId (0x7FFFFFFF), so it can never equal a parameter id
// within the kMinParamId..kMaxParamId range.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFF;

// Class category of an audio processor and sub-category of an effect.
inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
// Category string of the edit controller class, the counterpart of kVstAudioEffectClass in a
// factory's class records.
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";
namespace PlugType {
inline constexpr char kFx[] = "Fx";
// Sub-categories are joined with '|', the same form PClassInfo2::subCategories holds.
inline constexpr char kFxEQ[] = "Fx|EQ";
inline constexpr char kFxTools[] = "Fx|Tools";
inline constexpr char kStereo[] = "Stereo";
} // namespace PlugType

// ---------------------------------------------------------------------------------------------
// Speakers and arrangements (one bit per speaker)

inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerLs = 1ull << 4;
inline constexpr Speaker kSpeakerRs = 1ull << 5;
// kSpeakerM is a single bit, like every speaker constant, so kMono counts as one channel.
inline constexpr Speaker kSpeakerM = 1ull << 19;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// Two speaker bits; getChannelCount(kStereo) returns 2.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
} // namespace SpeakerArr

// Number of channels of an arrangement: its number of speaker bits.
constexpr int32 getChannelCount(SpeakerArrangement arrangement) {
    // Each pass clears the lowest set bit, so the loop runs once per speaker; for kStereo (0b11):
    // 0b11 & 0b10 = 0b10, then 0b10 & 0b01 = 0, giving 2. kEmpty gives 0 without entering the
    // loop, and a full 64-bit word gives 64.
    int32 count = 0;
    while (arrangement != 0) {
        arrangement &= arrangement - 1;
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Buses

enum MediaTypes : int32 {
    // Values taken by the MediaType parameters of getBusCount, getBusInfo and activateBus.
    // kNumMediaTypes is their count, for loops over both types.
    kAudio = 0,
    kEvent = 1,
    kNumMediaTypes = 2,
};

// Values taken by the BusDirection parameters, here and in IAudioProcessor::getBusArrangement.
enum BusDirections : int32 {
    kInput = 0,
    kOutput = 1,
};

enum BusTypes : int32 {
    kMain = 0,
    kAux = 1,
};

enum IoModes : int32 {
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

// Filled by IComponent::getBusInfo. Three int32 fields, then a 256-byte UTF-16 name, then two more
// fields give the 276 bytes asserted at the end of the file.
struct BusInfo {
    enum BusFlags : uint32 {
        // Bits of the flags field, which may be combined.
        kDefaultActive = 1u << 0,
        kIsControlVoltage = 1u << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// Class flags of PClassInfo2 for an audio processor.
enum ComponentFlags : uint32 {
    kDistributable = 1u << 0,
    kSimpleModeSupported = 1u << 1,
};

// Factory flags a VST3 module announces by default (its class strings are UTF-16).
inline constexpr int32 kDefaultFactoryFlags = PFactoryInfo::kUnicode;

// ---------------------------------------------------------------------------------------------
// Processing records

enum SymbolicSampleSizes : int32 {
    // Selects the live member of the AudioBusBuffers union: kSample32 means channelBuffers32,
    // kSample64 means channelBuffers64.
    kSample32 = 0,
    kSample64 = 1,
};

enum ProcessModes : int32 {
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

inline constexpr uint32 kNoTail = 0;
// All 32 bits set, the largest value getTailSamples can return; kNoTail is its opposite, 0.
inline constexpr uint32 kInfiniteTail = kMaxInt32u;

// Three int32 fields fill 12 bytes, so 4 bytes of padding put the double sampleRate at offset 16,
// for 24 bytes in all, as asserted below.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

// numChannels is followed by 4 bytes of padding, so silenceFlags sits at offset 8. Being 64 bits
// wide, it can mark at most channels 0 to 63 as silent.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags; // bit n set: channel n is silent
    // Both pointers share offset 16. Which one is valid follows from the symbolicSampleSize of the
    // ProcessData or ProcessSetup in use.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    enum FrameRateFlags : uint32 {
        kPullDownRate = 1u << 0,
        kDropRate = 1u << 1,
    };

    uint32 framesPerSecond;
    uint32 flags;
};

// Four bytes; chordMask holds 12 meaningful bits (kChordMask), one per semitone.
struct Chord {
    enum Masks : int16 {
        kChordMask = 0x0FFF,
    };

    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// Only the fields whose validity bit is set in state are to be read; for example, tempo counts
// only when kTempoValid is set. The layout totals 112 bytes, as the asserts at the end of the file
// check.
struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1u << 1,
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };

    // A 4-byte field followed by 4 bytes of padding, so the double sampleRate falls at offset 8.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples; // the field's published spelling
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    // frameRate follows smpteOffsetSubframes at 92 and starts at 96. samplesToNextClock at 104 is
    // padded out to the 112-byte total.
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// Forward declarations are enough here, since ProcessData only holds pointers to these types.
struct IParameterChanges;
struct IEventList;

// Five int32 fields take 20 bytes and padding brings the first pointer to offset 24; the seven
// pointers end at 80.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    // inputs points to numInputs bus buffers and outputs to numOutputs, one AudioBusBuffers per
    // bus.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// ---------------------------------------------------------------------------------------------
// Component and audio processor

struct IComponent : IPluginBase {
    // Writes the 16 bytes of the controller's class identifier into the caller's buffer.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    // A C++ reference travels as a pointer at the binary level, so the host passes the address of
    // its own BusInfo.
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

    // makeTuid runs at compile time, so each iid is a constant whose byte order matches the
    // platform.
    static constexpr Uid iid = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// Derives from FUnknown directly, not from IPluginBase, so its vtable is the three root methods
// followed by these eight, in this order.
struct IAudioProcessor : FUnknown {
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    // Returns a sample count; kNoTail and kInfiniteTail mark the two extremes.
    virtual uint32 getTailSamples() = 0;

    static constexpr Uid iid = makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

struct IAudioPresentationLatency : FUnknown {
    virtual tresult setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                       uint32 latencyInSamples) = 0;

    static constexpr Uid iid = makeTuid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);
};

struct IProcessContextRequirements : FUnknown {
    enum Flags : uint32 {
        kNeedSystemTime = 1u << 0,
        kNeedContinousTimeSamples = 1u << 1,
        kNeedProjectTimeMusic = 1u << 2,
        kNeedBarPositionMusic = 1u << 3,
        kNeedCycleMusic = 1u << 4,
        kNeedSamplesToNextClock = 1u << 5,
        kNeedTempo = 1u << 6,
        kNeedTimeSignature = 1u << 7,
        kNeedChord = 1u << 8,
        kNeedFrameRate = 1u << 9,
        kNeedTransportState = 1u << 10,
    };

    // Returns the Flags bits, ORed together, for the ProcessContext fields the processor wants
    // filled in.
    virtual uint32 getProcessContextRequirements() = 0;

    static constexpr Uid iid = makeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// ---------------------------------------------------------------------------------------------
// Edit controller

struct ParameterInfo {
    // Bits of the flags field; kIsProgramChange and kIsBypass sit at bits 15 and 16, apart from
    // the low group.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    // id comes first; the three 256-byte titles and stepCount then reach offset 776, already
    // 8-aligned for the double, for 792 bytes in all.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount; // 0: continuous; n: n + 1 discrete states
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

namespace ViewType {
// View name passed to IEditController::createView for the plug-in's editor.
inline constexpr char kEditor[] = "editor";
} // namespace ViewType

// Bits passed, ORed together, to IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

// Implemented by the host: the controller reports edits and asks for restarts through it.
struct IComponentHandler : FUnknown {
    // performEdit carries the normalized value; beginEdit and endEdit take only the id, around one
    // or more performEdit calls.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

    static constexpr Uid iid = makeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

struct IComponentHandler2 : FUnknown {
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;

    static constexpr Uid iid = makeTuid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

// Starts with IPluginBase's initialize and terminate after the root methods; the order of these
// methods fixes the vtable slots.
struct IEditController : IPluginBase {
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // String128 as a parameter decays to TChar*, so the caller supplies a 128-unit UTF-16 buffer.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // Returns an IPlugView pointer, known here only through the forward declaration at the top of
    // this namespace.
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr Uid iid = makeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

using KnobMode = int32;
// Values for IEditController2::setKnobMode.
enum KnobModes : KnobMode {
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

struct IEditController2 : FUnknown {
    virtual tresult setKnobMode(KnobMode mode) = 0;
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

    static constexpr Uid iid = makeTuid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

// ---------------------------------------------------------------------------------------------
// Units and program lists

inline constexpr UnitID kRootUnitId = 0;
// -1 marks the absence of a parent unit, a program list or a valid program.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// Unit id, parent id, UTF-16 name, then program list id at offset 264, for 268 bytes.
struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

// id, a 256-byte name from offset 4, then programCount at 260, for 264 bytes.
struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Implemented by the host.
struct IUnitHandler : FUnknown {
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr Uid iid = makeTuid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

// Each String128 parameter is an output buffer of 128 UTF-16 units filled by the callee.
struct IUnitInfo : FUnknown {
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid = makeTuid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

// ---------------------------------------------------------------------------------------------
// Parameter changes passed with a block (implemented by the host)

struct IParamValueQueue : FUnknown {
    // A queue of points for one parameter, each a sample offset within the block paired with a
    // value.
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The position of the new point comes back through index.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid = makeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

struct IParameterChanges : FUnknown {
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // The const reference to id travels as a pointer. The position of the queue returns through
    // index.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = makeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

// ---------------------------------------------------------------------------------------------
// Events passed with a block

using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// Six 2- or 4-byte fields with no padding: 20 bytes, as asserted below.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// bytes points to size bytes; type tells what they are, kMidiSysEx being the one named.
struct DataEvent {
    enum DataTypes : uint32 {
        kMidiSysEx = 0,
    };

    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

// Three 4-byte fields, then 4 bytes of padding to align the text pointer: 24 bytes.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

// int8 is plain char here, so the signedness of channel and the values follows the compiler.
struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// type selects the union member to read; for example, kNoteOnEvent means noteOn. The record is 48
// bytes.
struct Event {
    enum EventFlags : uint16 {
        kIsLive = 1u << 0,
        kUserReserved1 = 1u << 14,
        kUserReserved2 = 1u << 15,
    };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        // The largest uint16 value, apart from the run of types from 0 to 7.
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    // flags at 16 and type at 18 end at 20, and the pointer-bearing union members force 4 bytes of
    // padding, so the union starts at 24.
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

struct IEventList : FUnknown {
    virtual int32 getEventCount() = 0;
    // getEvent copies into the caller's Event; addEvent takes one by reference, that is, by
    // pointer.
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

    static constexpr Uid iid = makeTuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// ---------------------------------------------------------------------------------------------
// Host application, attributes, messages and connection points

struct IAttributeList : FUnknown {
    using AttrID = const char*;

    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes counts bytes, not UTF-16 units; a String128 buffer is 256 bytes.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Returns, through its references, a pointer to data held by the list, along with its length.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr Uid iid = makeTuid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

struct IMessage : FUnknown {
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    // Returns the list that carries the message's payload under string keys.
    virtual IAttributeList* getAttributes() = 0;

    static constexpr Uid iid = makeTuid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

struct IConnectionPoint : FUnknown {
    // Called with the opposite end, so that notify can later pass IMessage objects between the
    // two.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

    static constexpr Uid iid = makeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

// The context a host passes to IPluginBase::initialize.
struct IHostApplication : FUnknown {
    virtual tresult getName(String128 name) = 0;
    // Unlike IPluginFactory::createInstance, it takes the class and interface as TUID byte arrays
    // rather than FIDString.
    virtual tresult createInstance(TUID cid, TUID interfaceId, void** obj) = 0;

    static constexpr Uid iid = makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

// ---------------------------------------------------------------------------------------------
// Layout of the records that cross the interface (the same on 64-bit Linux and Windows)

static_assert(sizeof(String128) == 256);

// 12 bytes of int32 fields plus a 256-byte name put busType at 268 and flags at 272.
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12);

static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

// Any change to padding or field order would shift offsets the host reads directly; these asserts
// stop the build instead.
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

// 20 bytes of int32 fields and 4 bytes of padding, then seven 8-byte pointers from 24 to 80.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

static_assert(sizeof(FrameRate) == 8);
static_assert(sizeof(Chord) == 4);
// Checked field by field, since the mix of int32 and double fields leaves padding after state and
// after samplesToNextClock.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// 4 + 3 × 256 = 772 for stepCount, and 776 is already aligned for the double.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteExpressionTextEvent) == 24);
// noteOn at 24 marks the start of the union shared by all event kinds.
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);

} // namespace Vst
} // namespace vst3
