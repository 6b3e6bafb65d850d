#include "platform/iplug/iplug_api_base.h"

#include <cmath>

namespace iplug {

IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const Config& config)
    : IPluginBase(config), IPlugProcessor(config), mInstanceInfo(info) {}

IPlugAPIBase::~IPlugAPIBase() = default;

bool IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    if (!param || !param->SetNormalized(normalizedValue)) return false;
    QueueHostNotification({EHostNotification::kParamValue, paramIdx, param->GetNormalized()});
    OnParamChange(paramIdx, kUI, -1);
    return true;
}

bool IPlugAPIBase::EditorResizeFromUI(int viewWidth, int viewHeight, bool) {
    if (viewWidth < 1 || viewHeight < 1) return false;
    SetEditorSize(viewWidth, viewHeight);
    QueueHostNotification({EHostNotification::kResize, -1, 0.0, viewWidth, viewHeight});
    return true;
}

bool IPlugAPIBase::QueueHostNotification(const HostNotification& notification) {
    const bool queued = mHostNotifications.Push(notification);
    OnHostNotificationQueued();
    return queued;
}

bool IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double value, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param || !param->Set(value)) return false;
    OnParamChange(paramIdx, kHost, sampleOffset);
    return true;
}

bool IPlugAPIBase::SetParameterNormalizedFromHost(int paramIdx, double normalizedValue, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param || !param->SetNormalized(normalizedValue)) return false;
    OnParamChange(paramIdx, kHost, sampleOffset);
    return true;
}

void IPlugAPIBase::RequestWork(unsigned what) {
    // Only the first request since the last drain asks the host: one callback serves them all.
    if (mMainThreadWork.fetch_or(what, std::memory_order_acq_rel) == 0) OnMainThreadWorkRequested();
}

void IPlugAPIBase::RequestMainThreadWork() {
    RequestWork(kWorkPlugin);
}

void IPlugAPIBase::OnResetNeeded() {
    RequestWork(kWorkReset);
}

int IPlugAPIBase::DrainHostNotifications() {
    const unsigned work = mMainThreadWork.exchange(0, std::memory_order_acq_rel);
    // A host that made its own reset meanwhile has done what the block asked for.
    if ((work & kWorkReset) != 0 && GetProcessorState() == EProcessorState::kNotReset) ResetProcessing();
    if ((work & kWorkPlugin) != 0) OnMainThreadWork();

    // A full ring plus the three single requests: enough for everything waiting at the start, and a
    // bound when the editor keeps queuing meanwhile.
    constexpr int kMaxPerDrain = HostNotificationQueue::kCapacity + 3;
    int handled = 0;
    HostNotification notification;
    while (handled < kMaxPerDrain && mHostNotifications.Pop(notification)) {
        ++handled;
        ProcessHostNotification(notification);
    }
    return handled;
}

} // namespace iplug
