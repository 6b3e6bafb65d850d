// Shelving sections of the EQ tilt: second-order sections whose corner is fixed and whose gain follows
// a smoother.
#pragma once

namespace tavix {

// What a shelf at a fixed corner frequency fc keeps between samples (Audio EQ Cookbook, shelf slope 1,
// w0 = 2 pi fc / sr): designed in double precision, stored in single precision.
struct ShelfCorner {
    float onePlusCos = 2.0f;  // 1 + cos w0
    float oneMinusCos = 0.0f; // 1 - cos w0
    float twoAlpha = 0.0f;    // 2 alpha = sqrt(2) sin w0 (shelf slope 1)
};

// The state of one channel's shelf. The section runs as y = x + w, where w = (H - 1) x is its
// difference from unity in transposed direct form II:
//   w  = d0 x + z1
//   z1 = (d1 x + z2) - a1 w
//   z2 = d2 x - a2 w
// with d = b - a, so a gain of exactly 1 gives d = 0 and passes x unchanged.
struct ShelfState {
    float z1 = 0.0f;
    float z2 = 0.0f;
};

// The coefficients a shelf runs with (a0 normalised to 1), d = b - a.
struct ShelfCoefs {
    float d0 = 0.0f;
    float d1 = 0.0f;
    float d2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

} // namespace tavix
