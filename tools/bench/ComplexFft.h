// In-place radix-2 FFT of complex doubles (forward, unscaled) for the measuring code of
// the tools and tests; the size must be a power of two.
#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

inline void ComplexFft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = 3.14159265358979323846;
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w(std::cos(-2 * pi / double(len)), std::sin(-2 * pi / double(len)));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> t(1, 0);
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}
