#include "editor/control_actions.h"

#include <mutex>

#include "editor/tavix_ui.h"

namespace {

// The resize grip: the drag starts in view pixels at the current scale.
void pressResizeGrip(TavixUI& ui, const PointerInput& in) {
    std::lock_guard<std::mutex> lock(ui.interactionMutex);
    ui.gripResizing = true;
    ui.gripStartX = in.px;
    ui.gripStartScale = ui.uiScale;
    ui.lastSentWidth = truncatedCanvasPixels(ui.uiScale, kCanvasWidth);
    ui.lastSentHeight = truncatedCanvasPixels(ui.uiScale, kCanvasHeight);
}

// A view tab: selects its view and feeds the analyser exactly while an analysis view is selected.
template <std::int32_t Mode>
void pressViewTab(TavixUI& ui, const PointerInput&) {
    ui.viewMode = Mode;
    ui.plugin->SetAnalyzerOn(viewNeedsAnalyzer(Mode));
}

constexpr ControlAction kNoAction{};
constexpr ControlAction kResizeGripAction{&pressResizeGrip, nullptr, nullptr};
constexpr ControlAction kViewTabActions[kNumViewModes] = {
    {&pressViewTab<kViewNone>},  {&pressViewTab<kViewSpectrum>}, {&pressViewTab<kViewWaterfall>},
    {&pressViewTab<kViewGraph>}, {&pressViewTab<kViewBoids>},    {&pressViewTab<kViewBalance>},
};

} // namespace

const ControlAction& controlAction(ControlId id) {
    switch (id) {
    case kControlResizeGrip:
        return kResizeGripAction;
    default:
        if (isViewTabControl(id)) return kViewTabActions[id - kControlViewTab0];
        return kNoAction;
    }
}

void pressLogo(TavixUI&) {}

bool takeShortcut(TavixUI&, const KeyInput&) {
    return false;
}
