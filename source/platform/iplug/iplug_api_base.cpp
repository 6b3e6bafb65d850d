/*
 * Implements the format-neutral base. Editor edits, gestures and resize requests become
 * HostNotification entries in mHostNotifications, and the host's main thread later pulls them out
 * with DrainHostNotifications, which passes each one through DeliverHostNotification to the
 * format's ProcessHostNotification. Two per-parameter gesture tables keep the two ends apart:
 * mUIGestures records what the editor holds open (atomic, written off the main thread), and
 * mHostGestures records what the host has been told (main thread only). Main-thread work requests
 * are bits OR-ed into mMainThreadWork from any thread and taken all at once at the start of each
 * drain. Host automation goes the other way, straight into the parameter and OnParamChange.
 */
#include "platform/iplug/iplug_api_base.h"

#include <cmath>

namespace iplug {

// Both gesture tables are sized once here from NParams() and never grow, so every later index into
// them first passes ValidParamIndex.
IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const Config& config)
    : IPluginBase(config), IPlugProcessor(config), mInstanceInfo(info),
      mUIGestures(std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(NParams()))),
      mHostGestures(static_cast<std::size_t>(NParams()), 0) {}

IPlugAPIBase::~IPlugAPIBase() = default;

bool IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    IParam* param = GetParam(paramIdx);
    // The host is sent GetNormalized() read back after storing, not the value asked for, so
    // whatever stepping or clamping SetNormalized applied reaches it; for example, 1.4 arrives as
    // 1.0.
    if (!param || !param->SetNormalized(normalizedValue)) return false;
    InformHostOfParamChange(paramIdx, param->GetNormalized());
    OnParamChange(paramIdx, kUI, -1);
    return true;
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    // exchange returns the previous flag, so only the call that turns it from false to true queues
    // a begin. Setting the flag before queuing lets an InformHostOfParamChange right after it
    // already count as inside the gesture.
    if (!ValidParamIndex(paramIdx) || mUIGestures[static_cast<std::size_t>(paramIdx)].exchange(true)) return;
    QueueHostNotification({EHostNotification::kBeginEdit, paramIdx});
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx) {
    // Mirror of the begin: only the call that turns a set flag off queues kEndEdit, so a stray end
    // queues nothing.
    if (!ValidParamIndex(paramIdx) || !mUIGestures[static_cast<std::size_t>(paramIdx)].exchange(false))
        return;
    QueueHostNotification({EHostNotification::kEndEdit, paramIdx});
}

void IPlugAPIBase::EndOpenGesturesFromUI() {
    // Goes through the single-end path, so only parameters whose editor flag is set produce an
    // end; the exchange skips the others.
    for (int i = 0; i < NParams(); ++i)
        EndInformHostOfParamChangeFromUI(i);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx, double normalizedValue) {
    if (!ValidParamIndex(paramIdx)) return;
    // Reads the editor's flag, not mHostGestures. Whether the host really has the gesture open is
    // settled later in DeliverHostNotification, which opens one if this value's begin was lost.
    const bool inGesture = mUIGestures[static_cast<std::size_t>(paramIdx)].load();
    QueueHostNotification({inGesture ? EHostNotification::kPerformEdit : EHostNotification::kParamValue,
                           paramIdx, normalizedValue});
}

bool IPlugAPIBase::EditorResizeFromUI(int viewWidth, int viewHeight, bool) {
    // A zero or negative size is refused before anything is stored, so the stored editor size and
    // the queued request always agree.
    if (viewWidth < 1 || viewHeight < 1) return false;
    SetEditorSize(viewWidth, viewHeight);
    QueueHostNotification({EHostNotification::kResize, -1, 0.0, viewWidth, viewHeight});
    return true;
}

// The callback runs even when Push fails, so a full queue still leads the host to a drain, which
// is what frees room; the caller learns of the loss from the answer.
bool IPlugAPIBase::QueueHostNotification(const HostNotification& notification) {
    const bool queued = mHostNotifications.Push(notification);
    OnHostNotificationQueued();
    return queued;
}

bool IPlugAPIBase::SetParameterValueFromHost(int paramIdx, double value, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param) return false;
    // The value is captured before Set so that a host echoing back what the editor stored (0.5
    // over 0.5) fires no OnParamChange. Set's refusal, for example of a non-finite value, returns
    // false before any comparison.
    const double before = param->Value();
    if (!param->Set(value)) return false;
    if (param->Value() != before) OnParamChange(paramIdx, kHost, sampleOffset);
    return true;
}

bool IPlugAPIBase::SetParameterNormalizedFromHost(int paramIdx, double normalizedValue, int sampleOffset) {
    IParam* param = GetParam(paramIdx);
    if (!param) return false;
    // Compares plain Value(), not the normalised input, so two normalised values landing on the
    // same step count as no change.
    const double before = param->Value();
    if (!param->SetNormalized(normalizedValue)) return false;
    if (param->Value() != before) OnParamChange(paramIdx, kHost, sampleOffset);
    return true;
}

// fetch_or returns the bits held before. A reset request (1) followed by a plug-in request (2)
// before any drain leaves 3 pending, and only the first calls OnMainThreadWorkRequested.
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
    // Taking every bit before running anything means a request made during OnMainThreadWork sets a
    // fresh bit and triggers a new callback instead of being wiped.
    const unsigned work = mMainThreadWork.exchange(0, std::memory_order_acq_rel);
    // A host that made its own reset meanwhile has done what the block asked for.
    if ((work & kWorkReset) != 0 && GetProcessorState() == EProcessorState::kNotReset) ResetProcessing();
    if ((work & kWorkPlugin) != 0) OnMainThreadWork();

    // A full ring plus the three single requests: enough for everything waiting at the start, and a
    // bound when the editor keeps queuing meanwhile.
    constexpr int kMaxPerDrain = HostNotificationQueue::kCapacity + 3;
    int handled = 0;
    HostNotification notification;
    // handled is tested before Pop, so nothing is popped past the bound and lost. If
    // DeliverHostNotification throws, the entries not yet popped stay for the next drain.
    while (handled < kMaxPerDrain && mHostNotifications.Pop(notification)) {
        ++handled;
        DeliverHostNotification(notification);
    }
    return handled;
}

void IPlugAPIBase::DeliverHostNotification(const HostNotification& n) {
    // Edit kinds go through the host gesture table. Every other kind passes straight to the
    // format, but kValuesChanged first closes every gesture open at the host.
    const bool edit = n.kind == EHostNotification::kBeginEdit || n.kind == EHostNotification::kPerformEdit ||
                      n.kind == EHostNotification::kEndEdit || n.kind == EHostNotification::kParamValue;
    if (!edit) {
        if (n.kind == EHostNotification::kValuesChanged) EndHostGestures();
        ProcessHostNotification(n);
        return;
    }
    // An edit whose index is not a parameter is dropped instead of reaching the format.
    if (!ValidParamIndex(n.paramIdx)) return;
    unsigned char& open = mHostGestures[static_cast<std::size_t>(n.paramIdx)];
    switch (n.kind) {
    case EHostNotification::kBeginEdit:
        if (open) return;
        ProcessHostNotification(n);
        // The flag is set only after the handler returns, so a handler that throws leaves the
        // gesture counted as closed.
        open = 1;
        return;
    case EHostNotification::kPerformEdit:
        if (!open) {
            // Its begin was lost: the value opens the gesture.
            ProcessHostNotification({EHostNotification::kBeginEdit, n.paramIdx});
            open = 1;
        }
        ProcessHostNotification(n);
        return;
    case EHostNotification::kEndEdit:
        if (!open) return;
        ProcessHostNotification(n);
        open = 0;
        return;
    default: // a single edit
        // A kParamValue inside an open host gesture is sent as kPerformEdit with the same value,
        // so no lone value lands in the middle of a gesture.
        if (open)
            ProcessHostNotification({EHostNotification::kPerformEdit, n.paramIdx, n.value});
        else
            ProcessHostNotification(n);
        return;
    }
}

// Each set flag is cleared before its end is sent, so a handler throwing partway leaves the
// earlier ones and that one marked closed and the rest still open.
void IPlugAPIBase::EndHostGestures() {
    for (std::size_t i = 0; i < mHostGestures.size(); ++i) {
        if (!mHostGestures[i]) continue;
        mHostGestures[i] = 0;
        ProcessHostNotification({EHostNotification::kEndEdit, static_cast<int>(i)});
    }
}

} // namespace iplug
