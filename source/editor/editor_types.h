// The editor's shared vocabulary: the palette, the view modes and the numeric ids of its controls.
#pragma once

#include <cstdint>

#include "platform/nanovg/nanovg.h"

// ---------------------------------------------------------------------------------------------------
// Editor palette (8-bit RGB; opaque unless the user gives an alpha).

struct PaletteColor {
    std::uint8_t r, g, b;
};

inline constexpr PaletteColor kColorBackgroundTop{18, 18, 26}; // also every frame's clear colour
inline constexpr PaletteColor kColorBackgroundBottom{14, 14, 22};
inline constexpr PaletteColor kColorPanel{30, 30, 42};
inline constexpr PaletteColor kColorControl{42, 42, 60};
inline constexpr PaletteColor kColorControlHover{53, 53, 72};
inline constexpr PaletteColor kColorAccent{255, 140, 0};
inline constexpr PaletteColor kColorText{224, 224, 232};
inline constexpr PaletteColor kColorTextDim{128, 128, 144};
inline constexpr PaletteColor kColorOn{0, 170, 85};
inline constexpr PaletteColor kColorDanger{255, 68, 68};
// Two greys for secondary texts that several areas share (not palette entries).
inline constexpr PaletteColor kColorTextSoft{154, 154, 170};
inline constexpr PaletteColor kColorTextFaint{112, 112, 128};

NVGcolor paletteColor(PaletteColor color, std::uint8_t alpha = 255);

// ---------------------------------------------------------------------------------------------------
// Views

enum ViewMode : std::int32_t {
    kViewNone = 0,
    kViewSpectrum = 1,
    kViewWaterfall = 2,
    kViewGraph = 3,
    kViewBoids = 4,
    kViewBalance = 5,
};
inline constexpr int kNumViewModes = 6;
inline constexpr const char* kViewTabCaptions[kNumViewModes] = {"None",  "Spectrum", "Waterfall",
                                                                "Graph", "Boids",    "Balance"};

// Every view but None draws the feature space; every view but None and Boids needs the analyser.
constexpr bool viewDrawsFeatureSpace(std::int32_t mode) {
    return mode != kViewNone;
}
constexpr bool viewNeedsAnalyzer(std::int32_t mode) {
    return mode != kViewNone && mode != kViewBoids;
}

// ---------------------------------------------------------------------------------------------------
// Controls: the ids for hover, drags, double presses and the help line (hit regions: hit_regions.h).

using ControlId = std::int32_t;
inline constexpr ControlId kControlNone = -1;
inline constexpr ControlId kControlColumn0 = 0; // parameter column k is k, k = 0..7
inline constexpr int kNumColumns = 8;
inline constexpr ControlId kControlPresetPrev = 100;
inline constexpr ControlId kControlPresetName = 101;
inline constexpr ControlId kControlPresetNext = 102;
inline constexpr ControlId kControlPresetSave = 103;
inline constexpr ControlId kControlBypass = 110;
inline constexpr ControlId kControlSnapshotA = 120;
inline constexpr ControlId kControlSnapshotB = 121;
inline constexpr ControlId kControlSnapshotCopy = 122;
inline constexpr ControlId kControlUndo = 130;
inline constexpr ControlId kControlRedo = 131;
inline constexpr ControlId kControlViewTab0 = 200; // view tab of ViewMode m is 200 + m
inline constexpr ControlId kControlPinCenter = 210;
inline constexpr ControlId kControlLinkSlot = 211;
inline constexpr ControlId kControlLinkParams = 212;
inline constexpr ControlId kControlInstanceName = 225;
inline constexpr ControlId kControlResizeGrip = 999;

constexpr bool isColumnControl(ControlId id) {
    return id >= kControlColumn0 && id < kControlColumn0 + kNumColumns;
}
constexpr bool isViewTabControl(ControlId id) {
    return id >= kControlViewTab0 && id < kControlViewTab0 + kNumViewModes;
}
