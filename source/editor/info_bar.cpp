/*
 * Chooses and draws the text of the bottom bar. buildInfoBarView picks one content in priority
 * order: the peer hovered in the legend while it is still among the synced peers, then the bypass
 * notice while the bypass parameter is set, then the help of the hovered control. drawInfoBarText
 * reads only the view and looks up the help row by hoverId when it draws. drawInfoBar is split
 * into the fixed separator and the texts, so the separator can be drawn on its own. The help table
 * and its fallback row are static data handed out by reference.
 */
#include "editor/info_bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"
#include "plugin/tavix_params.h"

namespace {

constexpr float kBarHeight = 22.0f;   // the separator lies this far above the bottom edge
constexpr float kTextLineDy = 11.0f;  // every text is centred this far above the bottom edge
constexpr float kRightMargin = 22.0f; // the help text ends this far left of the right edge
constexpr float kTitleX = 14.0f;
constexpr float kTitleSize = 13.0f;
constexpr float kHelpSize = 12.0f, kHelpGap = 26.0f;
constexpr float kPeerLineFontSize = 12.0f, kPeerLineGap = 28.0f;
constexpr NVGcolor kSeparatorColor{26.0f / 255.0f, 26.0f / 255.0f, 36.0f / 255.0f, 1.0f};
constexpr NVGcolor kTitleColor{1.0f, 192.0f / 255.0f, 96.0f / 255.0f, 1.0f};
constexpr NVGcolor kHelpColor{136.0f / 255.0f, 136.0f / 255.0f, 154.0f / 255.0f, 1.0f};
constexpr NVGcolor kPeerLineColor{176.0f / 255.0f, 176.0f / 255.0f, 192.0f / 255.0f, 1.0f};
// The peer's colour when no trail carries its owner token; it matches InfoBarView's default
// peerColor.
constexpr float kUntrailedPeerColor[3] = {0.8f, 0.8f, 0.9f};
constexpr const char* kAbsentNumber = "--";

constexpr HelpEntry kGeneralHelp{kControlNone, "Tavix", "Hover any control for help"};

// The first eight rows use the plain ids 0..7; on a duplicate id only the first row is ever
// returned.
constexpr HelpEntry kHelpTable[] = {
    {0, "Intensity", "Overall strength of the auto-regulation (0% = off, 300% = extreme)"},
    {1, "Separation", "Spreads instances apart in frequency so they don't mask each other"},
    {2, "Alignment", "Aligns loudness across instances for a balanced mix"},
    {3, "Cohesion", "Pulls instances toward a common tonal center (gentle, protects outliers)"},
    {4, "Pan Spread", "Widens the stereo image by panning instances apart (mono-safe)"},
    {5, "Reactivity", "How fast the instances react to each other (slow = smooth, fast = responsive)"},
    {6, "Crest", "Transient designer \u2014 boost punch or density. Needs at least 8 dB of dynamics to work"},
    {7, "Crest Spread", "Distributes punch across instances so they don't all spike at once"},
    {kControlPresetPrev, "Previous Preset", "Load the previous preset"},
    {kControlPresetName, "Presets", "Click to browse and load presets"},
    {kControlPresetNext, "Next Preset", "Load the next preset"},
    {kControlPresetSave, "Save Preset", "Save the current settings as a user preset"},
    {kControlBypass, "Bypass", "Turn all processing off"},
    {kControlSnapshotA, "A / B", "Recall snapshot A to compare settings"},
    {kControlSnapshotB, "A / B", "Recall snapshot B to compare settings"},
    {kControlSnapshotCopy, "Copy A to B", "Copy the current settings to the other snapshot"},
    {kControlUndo, "Undo", "Revert to the previous settings (Ctrl+Z)"},
    {kControlRedo, "Redo", "Re-apply the undone settings (Ctrl+Shift+Z)"},
    {kControlViewTab0 + kViewNone, "None", "Turn off all visualizers to save CPU"},
    {kControlViewTab0 + kViewSpectrum, "Spectrum", "Show input and output frequency curves"},
    {kControlViewTab0 + kViewWaterfall, "Waterfall",
     "Scrolling spectrogram showing how the spectrum changes over time"},
    {kControlViewTab0 + kViewGraph, "Graph",
     "Oscilloscope showing input, output and gain reduction over time"},
    {kControlViewTab0 + kViewBoids, "Boids",
     "Feature-space view \u2014 each instance is a dot positioned by its tone and loudness"},
    {kControlViewTab0 + kViewBalance, "Balance", "Compare the tonal balance before and after processing"},
    {kControlPinCenter, "Pin Center",
     "Keep this instance centered in the stereo field (for kick, bass, vocals)"},
    {kControlLinkSlot, "Link Slot", "Instances on the same slot form a group and regulate each other"},
    {kControlLinkParams, "Link Params",
     "Share the force settings across all instances in the group (last edit wins)"},
    {kControlInstanceName, "Instance Name",
     "Double-click to rename this instance (shown to other instances in the group)"},
};

// formatNumber is given kAbsentNumber, so a value that cannot be printed reads "--"; the value is
// passed on as a double.
void formatSigned(char (&out)[24], const char* format, float value) {
    formatNumber(out, format, static_cast<double>(value), kAbsentNumber);
}

} // namespace

// Linear scan; any id without a row, kControlNone included, gets the general entry.
const HelpEntry& helpFor(ControlId id) {
    for (const HelpEntry& entry : kHelpTable)
        if (entry.id == id) return entry;
    return kGeneralHelp;
}

// Each value is formatted on its own first, so one unprintable value becomes "--" without spoiling
// the rest. Example: tilt 3, gain -2, pan -0.5, transient 0 read "EQ tilt +3.0 dB   Gain -2.0 dB
// Pan -0.50   Transient +0.0 dB".
void formatPeerLine(float tiltDb, float gainDb, float pan, float transientDb, char (&out)[kPeerLineSize]) {
    char tilt[24], gain[24], panText[24], transient[24];
    formatSigned(tilt, "%+.1f", tiltDb);
    formatSigned(gain, "%+.1f", gainDb);
    formatSigned(panText, "%+.2f", pan);
    formatSigned(transient, "%+.1f", transientDb);
    formatText(out, sizeof out, "EQ tilt %s dB   Gain %s dB   Pan %s   Transient %s dB", tilt, gain, panText,
               transient);
}

// Example: a 960-wide canvas with the help starting at 100 leaves 838.
float helpTextWidth(float width, float tx) {
    return width - kRightMargin - tx;
}

void buildInfoBarView(const TavixUI& ui, EditorPlugin* plugin, InfoBarView& view) {
    // hoverId is copied whatever the content, so the help row can be chosen when drawing.
    view.hoverId = ui.hoverId;

    // 2. The peer hovered in the legend, while it is still in the list.
    if (ui.hoveredPeerId != 0) {
        // The synced counts are clamped so a bad count never indexes past the arrays.
        const int peerCount = std::clamp(ui.sync.peerCount, 0, kMaxPeers);
        for (int p = 0; p < peerCount; ++p) {
            const PeerSnapshot& peer = ui.sync.peers[p];
            // Peers are matched by ownerToken; a hovered id no longer in the list falls through to
            // the bypass or help choice below.
            if (peer.ownerToken != ui.hoveredPeerId) continue;
            view.content = InfoBarContent::Peer;
            // %.*s bounds the copy to the name array even when it lacks a terminator; an empty
            // name shows the unnamed label instead.
            if (peer.name[0] != '\0')
                formatText(view.peerName, sizeof view.peerName, "%.*s", kPeerNameSize - 1, peer.name);
            else
                formatText(view.peerName, sizeof view.peerName, "%s", kUnnamedPeer);
            // Reset to the untrailed colour first, since the view may still hold an earlier peer's
            // colour; the first trail with the same owner overrides it.
            std::copy(std::begin(kUntrailedPeerColor), std::end(kUntrailedPeerColor), view.peerColor);
            const int trailCount = std::clamp(ui.sync.trailCount, 0, kMaxPeers);
            for (int t = 0; t < trailCount; ++t) {
                const PeerTrail& trail = ui.sync.trails[t];
                if (trail.ownerToken != peer.ownerToken) continue;
                view.peerColor[0] = trail.r;
                view.peerColor[1] = trail.g;
                view.peerColor[2] = trail.b;
                break;
            }
            view.tiltDb = peer.tiltDb;
            view.gainDb = peer.gainDb;
            view.pan = peer.pan;
            view.transientDb = peer.transientDb;
            // Returning here keeps content Peer and skips the bypass check, so a hovered peer
            // outranks the bypass notice.
            return;
        }
    }

    // 3. The bypass notice, else the help of the control under the pointer.
    bool bypassed = false;
    if (plugin != nullptr) {
        const double bypass = plugin->GetParamValue(kBypass);
        // The value is truncated, so anything in (-1, 1) counts as not bypassed, e.g. 0.7; NaN and
        // infinity also count as not bypassed, and with no plugin the help shows.
        bypassed = std::isfinite(bypass) && std::trunc(bypass) != 0.0;
    }
    view.content = bypassed ? InfoBarContent::Bypassed : InfoBarContent::Help;
}

void drawInfoBar(NVGcontext* vg, int font, const InfoBarView& view, CanvasRect canvas) {
    drawInfoBarSeparator(vg, canvas);
    drawInfoBarText(vg, font, view, canvas);
}

void drawInfoBarSeparator(NVGcontext* vg, CanvasRect canvas) {
    // 1. Separator.
    nvgBeginPath(vg);
    // The line lies kBarHeight above the bottom edge; on a 580-high canvas that is y 558.
    nvgMoveTo(vg, 0.0f, canvas.h - kBarHeight);
    nvgLineTo(vg, canvas.w, canvas.h - kBarHeight);
    nvgStrokeWidth(vg, 1.0f);
    nvgStrokeColor(vg, kSeparatorColor);
    nvgStroke(vg);
}

void drawInfoBarText(NVGcontext* vg, int font, const InfoBarView& view, CanvasRect canvas) {
    const float width = canvas.w, height = canvas.h;
    const float textY = height - kTextLineDy;
    nvgFontFaceId(vg, font);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);

    // 2. The hovered peer: its name in its colour and its corrections, unclipped.
    if (view.content == InfoBarContent::Peer) {
        nvgFontSize(vg, kTitleSize);
        nvgFillColor(vg, nvgRGBAf(view.peerColor[0], view.peerColor[1], view.peerColor[2], 1.0f));
        nvgText(vg, kTitleX, textY, view.peerName, nullptr);
        // The advance is measured at the title size before the font shrinks; the corrections start
        // kPeerLineGap beyond it, with no scissor.
        const float advance = nvgTextBounds(vg, 0.0f, 0.0f, view.peerName, nullptr, nullptr);
        char line[kPeerLineSize];
        formatPeerLine(view.tiltDb, view.gainDb, view.pan, view.transientDb, line);
        nvgFontSize(vg, kPeerLineFontSize);
        nvgFillColor(vg, kPeerLineColor);
        nvgText(vg, advance + kPeerLineGap, textY, line, nullptr);
        return;
    }

    // 3 and 4. Title and help text; the help text is cut at width - 22.
    const HelpEntry& help = helpFor(view.hoverId);
    const bool bypassed = view.content == InfoBarContent::Bypassed;
    // Bypass replaces both strings whatever control is hovered.
    const char* title = bypassed ? kBypassedTitle : help.title;
    const char* text = bypassed ? kBypassedText : help.text;
    nvgFontSize(vg, kTitleSize);
    nvgFillColor(vg, kTitleColor);
    nvgText(vg, kTitleX, textY, title, nullptr);
    // Measured while the title size is still set, so the gap follows the title as drawn.
    const float tx = nvgTextBounds(vg, 0.0f, 0.0f, title, nullptr, nullptr) + kHelpGap;
    const float clipWidth = helpTextWidth(width, tx);
    // Written with a negation so that a NaN width also skips the help text.
    if (!(clipWidth > 0.0f)) return;
    // The scissor covers the bar from the separator down and cuts the help text at width - 22.
    nvgScissor(vg, tx, height - kBarHeight, clipWidth, kBarHeight);
    nvgFontSize(vg, kHelpSize);
    nvgFillColor(vg, kHelpColor);
    nvgText(vg, tx, textY, text, nullptr);
    // Reset so that later drawing is not clipped to the bar.
    nvgResetScissor(vg);
}
