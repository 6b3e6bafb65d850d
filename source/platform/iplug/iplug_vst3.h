// The framework's VST3 base: one object that is at the same time the component (audio processor)
// and its edit controller. A plug-in derives from it; the module's class factory creates the
// plug-in and hands it to the host.
//
// - One stereo input bus and one stereo output bus; 32- and 64-bit processing.
// - Parameter ids are the plug-in's parameter indices; the host's bypass and the program change are
//   two more parameters with fixed ids. The host programs form one program list on the root unit; a
//   program is applied when the controller's program-change parameter is set (a program change in a
//   block's parameter changes is left to the controller). Host edits of the plug-in's parameters,
//   from the block or the controller, reach OnParamChange with the host source.
// - The host's bypass passes the audio through without calling ProcessBlock.
// - The stored state is the plug-in's state chunk followed by the host-bypass flag (32-bit).
// - Every interface method catches every exception and answers an error value instead.
//
// Threads: the controller methods and state calls run on the host's main thread; process() on its
// audio thread. Parameter values are the framework's atomic doubles; the host bypass is atomic.
#pragma once

#include <atomic>

#include "platform/iplug/iplug_api_base.h"
#include "platform/os/main_thread_timer.h"
#include "platform/vst3/vst3_abi.h"
#include "platform/vst3/vst3_gui.h"

namespace iplug {

class IPlugVST3 : public IPlugAPIBase,
                  public vst3::Vst::IComponent,
                  public vst3::Vst::IAudioProcessor,
                  public vst3::Vst::IEditController,
                  public vst3::Vst::IUnitInfo,
                  public vst3::Vst::IProcessContextRequirements {
public:
    using tresult = vst3::tresult;
    using ParamID = vst3::Vst::ParamID;
    using ParamValue = vst3::Vst::ParamValue;

    // Ids of the parameters the base adds after the plug-in's own.
    static constexpr ParamID kBypassParamId = vst3::fourCharWord("byps");
    static constexpr ParamID kProgramParamId = vst3::fourCharWord("prog");
    // The one program list (the host programs), attached to the root unit.
    static constexpr vst3::Vst::ProgramListID kProgramListId = 1;
    // How often the host's run loop (when its context offers one) hands the base its main thread.
    static constexpr vst3::Linux::TimerInterval kMainThreadTimerMilliseconds = 50;

    IPlugVST3(const InstanceInfo& info, const Config& config);
    ~IPlugVST3() override;

    // The host's bypass: while on, audio passes through without reaching ProcessBlock.
    bool GetHostBypass() const { return mHostBypass.load(std::memory_order_relaxed); }

    // FUnknown
    tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginBase (component and controller alike)
    tresult initialize(vst3::FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(vst3::TUID classId) override;
    tresult setIoMode(vst3::Vst::IoMode mode) override;
    vst3::int32 getBusCount(vst3::Vst::MediaType type, vst3::Vst::BusDirection dir) override;
    tresult getBusInfo(vst3::Vst::MediaType type, vst3::Vst::BusDirection dir, vst3::int32 index,
                       vst3::Vst::BusInfo& bus) override;
    tresult getRoutingInfo(vst3::Vst::RoutingInfo& inInfo, vst3::Vst::RoutingInfo& outInfo) override;
    tresult activateBus(vst3::Vst::MediaType type, vst3::Vst::BusDirection dir, vst3::int32 index,
                        vst3::TBool state) override;
    tresult setActive(vst3::TBool state) override;
    // Component and controller state alike: the state chunk and the host-bypass flag.
    tresult setState(vst3::IBStream* state) override;
    tresult getState(vst3::IBStream* state) override;

    // IAudioProcessor
    tresult setBusArrangements(vst3::Vst::SpeakerArrangement* inputs, vst3::int32 numIns,
                               vst3::Vst::SpeakerArrangement* outputs, vst3::int32 numOuts) override;
    tresult getBusArrangement(vst3::Vst::BusDirection dir, vst3::int32 index,
                              vst3::Vst::SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 getLatencySamples() override;
    tresult setupProcessing(vst3::Vst::ProcessSetup& setup) override;
    tresult setProcessing(vst3::TBool state) override;
    tresult process(vst3::Vst::ProcessData& data) override;
    vst3::uint32 getTailSamples() override;

    // IEditController
    tresult setComponentState(vst3::IBStream* state) override;
    vst3::int32 getParameterCount() override;
    tresult getParameterInfo(vst3::int32 paramIndex, vst3::Vst::ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  vst3::Vst::String128 string) override;
    tresult getParamValueByString(ParamID id, vst3::Vst::TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(vst3::Vst::IComponentHandler* handler) override;
    // The editor view (IPlugVST3View) for the view type "editor" when the plug-in has an editor;
    // null for any other type.
    vst3::IPlugView* createView(vst3::FIDString name) override;

    // IUnitInfo
    vst3::int32 getUnitCount() override;
    tresult getUnitInfo(vst3::int32 unitIndex, vst3::Vst::UnitInfo& info) override;
    vst3::int32 getProgramListCount() override;
    tresult getProgramListInfo(vst3::int32 listIndex, vst3::Vst::ProgramListInfo& info) override;
    tresult getProgramName(vst3::Vst::ProgramListID listId, vst3::int32 programIndex,
                           vst3::Vst::String128 name) override;
    tresult getProgramInfo(vst3::Vst::ProgramListID listId, vst3::int32 programIndex,
                           vst3::Vst::CString attributeId, vst3::Vst::String128 attributeValue) override;
    tresult hasProgramPitchNames(vst3::Vst::ProgramListID listId, vst3::int32 programIndex) override;
    tresult getProgramPitchName(vst3::Vst::ProgramListID listId, vst3::int32 programIndex,
                                vst3::int16 midiPitch, vst3::Vst::String128 name) override;
    vst3::Vst::UnitID getSelectedUnit() override;
    tresult selectUnit(vst3::Vst::UnitID unitId) override;
    tresult getUnitByBus(vst3::Vst::MediaType type, vst3::Vst::BusDirection dir, vst3::int32 busIndex,
                         vst3::int32 channel, vst3::Vst::UnitID& unitId) override;
    tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                               vst3::IBStream* data) override;

    // IProcessContextRequirements: the plug-in needs nothing of the host's transport.
    vst3::uint32 getProcessContextRequirements() override;

protected:
    // Editor requests queued on the editor thread, delivered on the host's main thread: edits go to
    // the component handler (a single edit as begin, perform, end), "values changed" as a restart
    // with the values-changed flag, "dirty" through the handler's second interface. Resizes belong
    // to the editor view.
    void ProcessHostNotification(const HostNotification& notification) override;

    vst3::Vst::IComponentHandler* GetComponentHandler() const { return mComponentHandler; }
    vst3::FUnknown* GetHostContext() const { return mHostContext; }

private:
    // Hands the host's main thread to DrainHostNotifications at the run loop's pace, so that
    // main-thread work also runs while no editor is open. Lives as long as the base; the host holds
    // it only between registerTimer and unregisterTimer.
    class MainThreadTimer final : public vst3::Linux::ITimerHandler {
    public:
        explicit MainThreadTimer(IPlugVST3& plug) : mPlug(plug) {}
        tresult queryInterface(const vst3::TUID iid, void** obj) override;
        vst3::uint32 addRef() override { return 1; }
        vst3::uint32 release() override { return 1; }
        void onTimer() override;

    private:
        IPlugVST3& mPlug;
    };

    // Index of the plug-in parameter with that id, or -1.
    int paramIndexFromId(ParamID id) const;
    int programStepCount() const { return NPresets() > 1 ? NPresets() - 1 : 0; }
    // The program that a normalised value of the program-change parameter selects.
    int programFromNormalized(ParamValue value) const;
    void applyParameterChanges(vst3::Vst::IParameterChanges* changes);
    void releaseHostInterfaces();

    std::atomic<vst3::uint32> mRefCount{1};
    std::atomic<bool> mHostBypass{false};
    bool mInitialized = false;
    vst3::FUnknown* mHostContext = nullptr;
    vst3::Vst::IComponentHandler* mComponentHandler = nullptr;
    vst3::Vst::IComponentHandler2* mComponentHandler2 = nullptr;
    MainThreadTimer mMainThreadTimer{*this};
    vst3::Linux::IRunLoop* mRunLoop = nullptr; // the context's run loop while our timer is registered
    // Where the host lends no run loop (every Windows host), the system's timer of the thread that
    // initialised the component, which is the host's main thread.
    platform::MainThreadTimer mSystemTimer;
};

} // namespace iplug
