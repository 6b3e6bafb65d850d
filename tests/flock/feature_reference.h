// The analysis features of one frame by their definitions, computed in double precision: mono = mean of
// the channels, periodic Hann window, magnitude-weighted mean of bins 1..N/2-1, levels and peak of the
// unwindowed samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "flock/dft_reference.h"

namespace tavix::test {

struct ExpectedFeatures {
    double centroidHz;
    double rmsDb;
    double balance;
    double crestDb;
};

// The frame is the n samples at l and r; `transform` gives bins 0..n/2 of the windowed mono frame (a
// vector of double).
template <class Transform>
ExpectedFeatures featuresByDefinition(const float* l, const float* r, int n, double rate,
                                      Transform transform) {
    const double pi = 3.14159265358979323846;
    std::vector<double> windowed(static_cast<std::size_t>(n));
    double sumL = 0.0, sumR = 0.0, sumM = 0.0, peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double m = 0.5 * (double(l[i]) + double(r[i]));
        windowed[static_cast<std::size_t>(i)] = m * (0.5 - 0.5 * std::cos(2.0 * pi * i / n));
        sumL += double(l[i]) * l[i];
        sumR += double(r[i]) * r[i];
        sumM += m * m;
        peak = std::max(peak, std::abs(m));
    }
    const std::vector<std::complex<double>> bins = transform(windowed);
    double sumMag = 0.0, sumKMag = 0.0;
    for (int k = 1; k < n / 2; ++k) {
        const double mag = std::abs(bins[static_cast<std::size_t>(k)]);
        sumMag += mag;
        sumKMag += k * mag;
    }
    const double rms = std::sqrt(sumM / n) + 1e-9;
    const double lRms = std::sqrt(sumL / n);
    const double rRms = std::sqrt(sumR / n);
    return {rate / n * sumKMag / sumMag, 20.0 * std::log10(rms), (rRms - lRms) / (lRms + rRms + 1e-6),
            20.0 * std::log10((peak + 1e-9) / rms)};
}

inline ExpectedFeatures featuresByDefinition(const float* l, const float* r, int n, double rate) {
    return featuresByDefinition(l, r, n, rate,
                                [n](const std::vector<double>& x) { return directRealDft(x.data(), n); });
}

} // namespace tavix::test
