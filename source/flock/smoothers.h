// One-pole smoothers of the regulation engine.
#pragma once

namespace tavix {

// Stepped once per analysis frame: value += (x - value) * coef.
struct FrameSmoother {
    float coef = 0.0f;
    float value = 0.0f;

    void step(float x) { value = value + (x - value) * coef; }
};

// Stepped once per sample toward its target: current += (target - current) * coef.
struct SampleSmoother {
    float coef = 0.01f;
    float current = 0.0f;
    float target = 0.0f;

    void step() { current = current + (target - current) * coef; }
};

} // namespace tavix
