// Reference spectra for the analysis tests: a direct O(N^2) real DFT evaluated in double precision.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace tavix::test {

// Bins 0..n/2 of X[k] = sum over j of x[j] e^(-2 pi i k j / n).
inline std::vector<std::complex<double>> directRealDft(const double* x, int n) {
    const double pi = 3.14159265358979323846;
    std::vector<double> cosTable(static_cast<std::size_t>(n));
    std::vector<double> sinTable(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
        cosTable[static_cast<std::size_t>(j)] = std::cos(2.0 * pi * j / n);
        sinTable[static_cast<std::size_t>(j)] = std::sin(2.0 * pi * j / n);
    }
    std::vector<std::complex<double>> out(static_cast<std::size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        long long phase = 0; // k * j mod n, kept exact
        for (int j = 0; j < n; ++j) {
            re += x[j] * cosTable[static_cast<std::size_t>(phase)];
            im -= x[j] * sinTable[static_cast<std::size_t>(phase)];
            phase += k;
            if (phase >= n) phase -= n;
        }
        out[static_cast<std::size_t>(k)] = {re, im};
    }
    return out;
}

} // namespace tavix::test
