#include "flock/forces.h"

#include <algorithm>
#include <cmath>

namespace tavix {

namespace {

bool isMember(const AgentFeatures* table, int count, int self) {
    return table != nullptr && count > 0 && self >= 0 && self < count && table[self].active;
}

// The push that every neighbour within `radius` along `axis` exerts on `self`, weighted by the
// neighbours' activity. Neighbours beyond the radius still count in the total, diluting the push.
// A tie is broken by rank when both members have one, else by index: the lower one moves up. Every
// member sees itself at index 0 of its own table, so only the rank makes two tied members agree on
// which of them moves up and which down. Given directions replace all of that.
float proximityPush(const AgentFeatures* table, int count, int self, float radius, float AgentFeatures::*axis,
                    bool panOnly, const float* directions) {
    if (!isMember(table, count, self)) return 0.0f;
    const AgentFeatures& me = table[self];
    const float ownWeight = me.activityWeight;
    if (!(ownWeight > 0.0f)) return 0.0f;
    if (panOnly && !me.panEnabled) return 0.0f;

    const float safeRadius = std::max(1e-6f, radius);
    const float x = me.*axis;
    float push = 0.0f;
    float total = 0.0f;
    for (int i = 0; i < count; ++i) {
        if (i == self) continue;
        const AgentFeatures& other = table[i];
        if (!other.active) continue;
        if (panOnly && !other.panEnabled) continue;
        const float w = other.activityWeight;
        if (!(w > 0.0f)) continue;

        const float d = x - other.*axis;
        const float c = std::fabs(d) / safeRadius;
        const float proximity = c < 1.0f ? 1.0f - c : 0.0f;
        float sign;
        if (directions != nullptr) {
            sign = directions[i];
        } else if (d > 0.0f) {
            sign = 1.0f;
        } else if (d < 0.0f) {
            sign = -1.0f;
        } else {
            const bool ranked = me.rank >= 0 && other.rank >= 0 && me.rank != other.rank;
            sign = (ranked ? me.rank < other.rank : self < i) ? 1.0f : -1.0f;
        }
        push += w * proximity * sign;
        total += w;
    }
    return total > 1e-6f ? push * ownWeight / total : 0.0f;
}

} // namespace

float separationPush(const AgentFeatures* table, int count, int self, float radius, const float* directions) {
    return proximityPush(table, count, self, radius, &AgentFeatures::logCentroidFast, false, directions);
}

float panSeparation(const AgentFeatures* table, int count, int self, float radius, const float* directions) {
    return proximityPush(table, count, self, radius, &AgentFeatures::balance, true, directions);
}

float crestSpread(const AgentFeatures* table, int count, int self, float radius, const float* directions) {
    return proximityPush(table, count, self, radius, &AgentFeatures::crestDb, false, directions);
}

float cohesionPull(const AgentFeatures* table, int count, int self, float scale, float radius) {
    if (!isMember(table, count, self)) return 0.0f;
    double sum = 0.0;
    double wsum = 0.0;
    for (int i = 0; i < count; ++i) {
        const AgentFeatures& a = table[i];
        if (!a.active) continue;
        sum += static_cast<double>(a.logCentroidSlow) * static_cast<double>(a.cohesionWeight);
        wsum += a.cohesionWeight;
    }
    if (wsum < 1e-6) return 0.0f;

    const float mean = static_cast<float>(sum / wsum);
    const float d = mean - table[self].logCentroidSlow;
    const float r = d / std::max(1e-6f, scale);
    if (!(radius > 0.0f)) return r;
    // Full pull while |d| is below the radius, fading linearly to nothing at twice the radius.
    const float f = (radius - std::fabs(d)) / radius + 1.0f;
    if (f > 1.0f) return r;
    if (f < 0.0f) return r * 0.0f;
    return r * f;
}

float alignmentGainDb(const AgentFeatures* table, int count, int self) {
    if (!isMember(table, count, self)) return 0.0f;
    double sum = 0.0;
    double wsum = 0.0;
    for (int i = 0; i < count; ++i) {
        const AgentFeatures& a = table[i];
        if (!a.active) continue;
        sum += static_cast<double>(a.levelDeviation) * static_cast<double>(a.alignmentWeight);
        wsum += a.alignmentWeight;
    }
    if (wsum < 1e-6) return 0.0f;

    const AgentFeatures& me = table[self];
    return (static_cast<float>(sum / wsum) - me.levelDeviation) * me.alignmentWeight;
}

} // namespace tavix
