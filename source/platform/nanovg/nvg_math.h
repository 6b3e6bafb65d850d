// 2D affine transforms as six floats [a, b, c, d, e, f]: x' = a x + c y + e, y' = b x + d y + f.
#pragma once

#include <cmath>

namespace nvg {

inline void xformIdentity(float* t) {
    t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = 0, t[5] = 0;
}

inline void xformTranslate(float* t, float x, float y) {
    t[0] = 1, t[1] = 0, t[2] = 0, t[3] = 1, t[4] = x, t[5] = y;
}

inline void xformScale(float* t, float sx, float sy) {
    t[0] = sx, t[1] = 0, t[2] = 0, t[3] = sy, t[4] = 0, t[5] = 0;
}

inline void xformRotate(float* t, float angle) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    t[0] = cs, t[1] = sn, t[2] = -sn, t[3] = cs, t[4] = 0, t[5] = 0;
}

// out = the transform that applies first, then then_ (out may alias either argument).
inline void xformCompose(float* out, const float* first, const float* then_) {
    const float a = first[0] * then_[0] + first[1] * then_[2];
    const float b = first[0] * then_[1] + first[1] * then_[3];
    const float c = first[2] * then_[0] + first[3] * then_[2];
    const float d = first[2] * then_[1] + first[3] * then_[3];
    const float e = first[4] * then_[0] + first[5] * then_[2] + then_[4];
    const float f = first[4] * then_[1] + first[5] * then_[3] + then_[5];
    out[0] = a, out[1] = b, out[2] = c, out[3] = d, out[4] = e, out[5] = f;
}

// Returns false (and the identity) when t is singular.
inline bool xformInverse(float* out, const float* t) {
    const double det = static_cast<double>(t[0]) * t[3] - static_cast<double>(t[2]) * t[1];
    if (det > -1e-12 && det < 1e-12) {
        xformIdentity(out);
        return false;
    }
    const double inv = 1.0 / det;
    const double a = t[3] * inv, b = -t[1] * inv, c = -t[2] * inv, d = t[0] * inv;
    const double e = (static_cast<double>(t[2]) * t[5] - static_cast<double>(t[3]) * t[4]) * inv;
    const double f = (static_cast<double>(t[1]) * t[4] - static_cast<double>(t[0]) * t[5]) * inv;
    out[0] = static_cast<float>(a), out[1] = static_cast<float>(b), out[2] = static_cast<float>(c);
    out[3] = static_cast<float>(d), out[4] = static_cast<float>(e), out[5] = static_cast<float>(f);
    return true;
}

inline void xformPoint(const float* t, float x, float y, float& ox, float& oy) {
    ox = x * t[0] + y * t[2] + t[4];
    oy = x * t[1] + y * t[3] + t[5];
}

// Mean length of the images of the two unit axes.
inline float xformAverageScale(const float* t) {
    const float sx = std::sqrt(t[0] * t[0] + t[1] * t[1]);
    const float sy = std::sqrt(t[2] * t[2] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}

} // namespace nvg
