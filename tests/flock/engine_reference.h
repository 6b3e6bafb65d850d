// Reference models of the regulation engine for the tests, written from the formulas of the frame update
// and the audio chain. They share no code with the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "flock/fused_multiply_add.h"
namespace tavix::test {

inline float clampRef(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// A cookbook shelf (shelf slope 1) at a fixed corner whose coefficients are worked out from its gain
// on request. It runs as y = x + w, w = (H - 1) x in transposed direct form II with d = b - a:
// w = d0 x + z1; z1 = (d1 x + z2) - a1 w; z2 = d2 x - a2 w, the a terms and the d0 and d1 terms fused.
struct RefShelf {
    bool high = false;
    float onePlusCos = 2, oneMinusCos = 0, twoAlpha = 0;
    float d0 = 0, d1 = 0, d2 = 0, na1 = 0, na2 = 0; // na = -a
    float z1 = 0, z2 = 0;

    RefShelf() = default;
    RefShelf(bool isHigh, double fc, double sr) : high(isHigh) {
        const double w0 = 2.0 * 3.14159265358979323846 * fc / sr;
        onePlusCos = static_cast<float>(1.0 + std::cos(w0));
        oneMinusCos = static_cast<float>(2.0 * std::sin(0.5 * w0) * std::sin(0.5 * w0));
        twoAlpha = static_cast<float>(1.4142135623730951 * std::sin(w0));
    }

    // With A = sqrt(gain), c = cos w0 and t = 2 sqrt(A) alpha, a low shelf's cookbook coefficients are
    // a0 = A (1 + c) + (1 - c) + t, b0 - a0 = (A - 1) ((A + 1) (1 - c) + t), b1 - a1 = 2 (A - 1) (A + 1)
    // (1 - c), b2 - a2 = (A - 1) ((A + 1) (1 - c) - t), a1 = -2 (A (1 + c) - (1 - c)), a2 = a0 - 2 t;
    // a high shelf's exchange 1 + c and 1 - c and negate b1 - a1 and a1.
    void design(float gain) {
        const float cx = high ? oneMinusCos : onePlusCos;
        const float cy = high ? onePlusCos : oneMinusCos;
        const float A = std::sqrt(gain);
        const float t = twoAlpha * std::sqrt(A);
        const float q = A - 1.0f;
        const float s = (A + 1.0f) * cy;
        const float ax = A * cx;
        const float base = ax + cy;
        const float inv = 1.0f / (base + t);
        const float e = high ? cy - ax : ax - cy;
        d1 = (q * (s + s)) * inv;
        if (high) d1 = 0.0f - d1;
        d0 = (q * (s + t)) * inv;
        d2 = (q * (s - t)) * inv;
        na1 = (e + e) * inv;
        na2 = (t - base) * inv;
    }
    float run(float x) {
        const float w = tavix::fusedMultiplyAdd(d0, x, z1);
        z1 = tavix::fusedMultiplyAdd(na1, w, tavix::fusedMultiplyAdd(d1, x, z2));
        z2 = tavix::fusedMultiplyAdd(na2, w, d2 * x);
        return x + w;
    }
};

struct RefSmoother {
    float coef = 0, current = 0, target = 0;
    float step() { return current = current + (target - current) * coef; }
};

// The audio chain of one instance between two frame updates.
struct RefChain {
    RefShelf low[2], high[2]; // [channel]
    // The shelves' coefficients are worked out from the smoothed gains of every 16th sample.
    long long samples = 0;
    RefSmoother gain, tiltLow, tiltHigh, panL, panR, amount;
    float envFast = 0, envSlow = 0, envFastCoef = 0, envSlowCoef = 0;
    float transientDb = 0, transientCoef = 0, sustainScale = 0.25f;
    bool transient = false;

    explicit RefChain(double sr) {
        const double lowFc = std::min(500.0, 0.49 * sr);
        const double highFc = std::min(3000.0, 0.49 * sr);
        for (int ch = 0; ch < 2; ++ch) {
            low[ch] = RefShelf(false, lowFc, sr);
            high[ch] = RefShelf(true, highFc, sr);
        }
        const float srf = static_cast<float>(sr);
        const float c = 1.0f - std::exp(-1.0f / (0.030000001f * srf));
        for (RefSmoother* s : {&gain, &tiltLow, &tiltHigh, &panL, &panR})
            *s = {c, 1.0f, 1.0f};
        amount = {c, 0.0f, 0.0f};
        auto coef = [srf](float tau) {
            return tau * srf < 1.0f ? 0.63212055f : 1.0f - std::exp(-1.0f / (tau * srf));
        };
        envFastCoef = coef(0.005f);
        envSlowCoef = coef(0.120f);
        transientCoef = coef(0.003f);
    }

    static float softClip(float y) {
        const float w = 0.99f - 0.9441f;
        if (std::fabs(y) <= 0.9441f) return y;
        const float v = 0.9441f + w * std::tanh((std::fabs(y) - 0.9441f) / w);
        return y > 0 ? v : -v;
    }

    void step(float inL, float inR, float& outL, float& outR) {
        float l = inL, r = inR;
        if (transient) {
            const float x = std::max(std::fabs(l), std::fabs(r));
            envFast += (x - envFast) * envFastCoef;
            envSlow += (x - envSlow) * envSlowCoef;
            float d = std::tanh(20.0f * std::log10((envFast + 1e-9f) / (envSlow + 1e-9f)) / 6.0f);
            const float a = amount.step();
            if (a < 0 && d < 0) d *= sustainScale;
            const float target = clampRef(a * 6.0f * d, -6.0f, 6.0f);
            transientDb += (target - transientDb) * transientCoef;
            const float g = std::pow(10.0f, transientDb * 0.05f);
            l *= g;
            r *= g;
        }
        const float g = gain.step(), gl = tiltLow.step(), gh = tiltHigh.step();
        const float pl0 = panL.step(), pr0 = panR.step();
        const float q = pl0 * pr0;
        const float k = q < 1e-12f ? 1e6f : 1.0f / std::sqrt(q);
        const float pl = pl0 * k, pr = pr0 * k;
        const float xl = l * g, xr = r * g;
        if (samples++ % 16 == 0) {
            for (int ch = 0; ch < 2; ++ch) {
                low[ch].design(gl);
                high[ch].design(gh);
            }
        }
        float yl = pl * high[0].run(low[0].run(xl));
        float yr = pr * high[1].run(low[1].run(xr));
        if (transient) {
            yl = softClip(yl);
            yr = softClip(yr);
        }
        outL = yl;
        outR = yr;
    }
};

// The frame update of one instance, for a table of at most one peer.
struct RefPeer {
    bool present = false;
    float logFast = 10, logSlow = 10, cohesionWeight = 0, levelDeviation = 0, alignmentWeight = 0;
    float balance = 0, crestDb = 12, activityWeight = 0;
    bool panEnabled = true;
};

struct RefSettings {
    float intensity = 1.0f, separation = 1.0f, alignment = 0.2f, cohesion = 0.5f, panSpread = 0.3f,
          reactivity = 0.5f, crest = 0.0f, crestSpread = 0.0f;
    bool pinCenter = false;
};

struct RefFrame {
    double dt;
    float attack, release;
    float lastR = -1;
    float cFast = 0, cSlow = 0, cRms = 0, cSlowRms = 0, cBal = 0, cGain = 0, cCrest = 0, cLong = 0;
    float fast = 0, slow = 0, rms = 0, slowRms = 0, bal = 0, gainDb = 0, crest = 0, longTerm = 0;
    float activity = 0;
    bool ready = false, longReady = false;

    // Own agent after the frame.
    float logFast = 0, logSlow = 0, cohesionW = 0, alignmentW = 0, deviation = 0;
    // Outputs.
    float tilt = 0, gain = 0, pan = 0, amountTarget = 0, sustain = 0.25f;
    bool transient = false;
    float gainLinTarget = 1, lowTarget = 1, highTarget = 1, panLTarget = 1, panRTarget = 1;

    explicit RefFrame(double sr) : dt(2048.0 / sr) {
        const float dtf = static_cast<float>(dt);
        attack = 1.0f - std::exp(-dtf / 0.05f);
        release = 1.0f - std::exp(-dtf / 1.5f);
    }

    static float proximityPush(float x0, float x1, float w0, float w1, float radius) {
        if (!(w0 > 0) || !(w1 > 0)) return 0.0f;
        const float d = x0 - x1;
        const float c = std::fabs(d) / radius;
        const float p = c < 1 ? 1 - c : 0;
        const float sign = d > 0 ? 1.0f : (d < 0 ? -1.0f : 1.0f);
        return w1 * p * sign * w0 / w1;
    }

    void frame(float centroid, float r, float b, float k, const RefSettings& s, const RefPeer& peer) {
        const float R = clampRef(s.reactivity, 0, 1);
        if (R != lastR) {
            const float q = std::exp2(4.0f * (0.5f - R));
            auto c = [this](float tau) { return static_cast<float>(1.0 - std::exp(-dt / double(tau))); };
            cFast = c(0.5f * q), cSlow = c(8.0f * q), cRms = c(5.0f * q), cSlowRms = c(8.0f * q);
            cBal = c(2.0f * q), cGain = c(1.5f * q), cCrest = c(3.0f * q), cLong = c(20.0f);
            lastR = R;
        }
        const float cc = std::max(centroid, 20.0f);
        if (!ready) {
            ready = true;
            fast = slow = cc, rms = slowRms = r, bal = b, crest = k, gainDb = 0;
        }
        fast += (cc - fast) * cFast;
        slow += (cc - slow) * cSlow;
        rms += (r - rms) * cRms;
        slowRms += (r - slowRms) * cSlowRms;
        bal += (b - bal) * cBal;
        crest += (k - crest) * cCrest;
        auto w = [](float level) { return clampRef((level + 60.0f) / 20.0f, 0, 1); };
        alignmentW = w(rms);
        cohesionW = w(slowRms);
        const float at = w(r);
        activity += (at - activity) * (at > activity ? attack : release);
        if (!longReady) {
            longReady = true;
            longTerm = rms;
        } else if (alignmentW > 0.01f) {
            longTerm += (rms - longTerm) * cLong;
        }
        logFast = std::log2(fast);
        logSlow = std::log2(slow);
        deviation = rms - longTerm;

        float sep = 0, coh = 0, al = 0, pn = 0, cr = 0;
        if (peer.present) {
            sep = proximityPush(logFast, peer.logFast, activity, peer.activityWeight, 1.5f);
            if (!s.pinCenter && peer.panEnabled)
                pn = proximityPush(bal, peer.balance, activity, peer.activityWeight, 0.3f);
            cr = proximityPush(crest, peer.crestDb, activity, peer.activityWeight, 6.0f);
            const double wsum = double(cohesionW) + peer.cohesionWeight;
            if (wsum >= 1e-6) {
                const float mean = static_cast<float>(
                    (double(logSlow) * cohesionW + double(peer.logSlow) * peer.cohesionWeight) / wsum);
                const float d = mean - logSlow;
                const float f = (0.8f - std::fabs(d)) / 0.8f + 1.0f;
                coh = f > 1 ? d : (f < 0 ? d * 0 : d * f);
            }
            const double asum = double(alignmentW) + peer.alignmentWeight;
            if (asum >= 1e-6) {
                const float mean = static_cast<float>(
                    (double(deviation) * alignmentW + double(peer.levelDeviation) * peer.alignmentWeight) /
                    asum);
                al = (mean - deviation) * alignmentW;
            }
        }
        const float I = s.intensity, m = std::max(1.0f, I);
        tilt = 4.0f * m * std::tanh(I * (sep * s.separation + coh * s.cohesion));
        const float gt = clampRef(al * I * s.alignment, -2 * m, 2 * m);
        gainDb += (gt - gainDb) * cGain;
        gain = gainDb;
        pan = clampRef(pn * I * s.panSpread, -1, 1);
        gainLinTarget = std::pow(10.0f, gain * 0.05f);
        lowTarget = std::pow(10.0f, tilt * -0.05f);
        highTarget = std::pow(10.0f, tilt * 0.05f);
        panLTarget = std::pow(10.0f, -0.075f * m * pan);
        panRTarget = std::pow(10.0f, 0.075f * m * pan);
        amountTarget = clampRef(s.crest + s.crestSpread * cr, -2, 2);
        transient = std::fabs(s.crest) > 1e-6f || s.crestSpread > 1e-6f;
        sustain = clampRef((crest - 6.0f) / 12.0f, 0, 0.25f);
    }
};

} // namespace tavix::test
