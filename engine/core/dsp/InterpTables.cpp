#include "engine/core/dsp/InterpTables.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0 (power series).
double BesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int k = 1; k < 40; ++k) {
        term *= q / (double(k) * double(k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

// Tap weight at distance d (in samples) from the interpolated point for a low-pass with
// cutoff `fc` (1.0 = Nyquist), windowed over the eight-tap span.
double WindowedSinc(double d, double fc, double beta)
{
    constexpr double kHalfSpan = 4.0;
    const double r = d / kHalfSpan;
    if (r <= -1.0 || r >= 1.0)
        return 0.0;
    const double x = kPi * fc * d;
    const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
    return fc * sinc * BesselI0(beta * std::sqrt(1.0 - r * r)) / BesselI0(beta);
}

struct tTables
{
    alignas(16) int16_t Int[3][kInterpRows16][kInterpTaps];
    alignas(16) float Float[kInterpRowsFloat][kInterpTaps];

    tTables()
    {
        // Cutoffs of A, B and C; the scale keeps the full-band table's centre tap of
        // row 0 at 32756 so that a full-scale sample never overflows the Q15 product.
        // The broad table uses a wider window (smaller beta) for a gentler roll-off.
        static const double kCutoff[3] = {1.0, 0.8, 0.286};
        static const double kBeta[3] = {5.0, 5.0, 3.8};
        for (int t = 0; t < 3; ++t) {
            for (int row = 0; row < kInterpRows16; ++row) {
                const double frac = double(row) / kInterpRows16;
                for (int k = 0; k < kInterpTaps; ++k) {
                    const double w = WindowedSinc(double(k) - 3.0 - frac, kCutoff[t], kBeta[t]);
                    Int[t][row][k] = int16_t(std::lround(w * kInterpUnity16));
                }
            }
        }
        for (int row = 0; row < kInterpRowsFloat; ++row) {
            const double frac = double(row) / kInterpRowsFloat;
            for (int k = 0; k < kInterpTaps; ++k)
                Float[row][k] = float(WindowedSinc(double(k) - 3.0 - frac, 1.0, 5.0) * kInterpUnityFloat);
        }
    }
};

const tTables& Tables()
{
    static const tTables tables;
    return tables;
}

// Built while the library loads, before any engine can render.
const tTables& g_interpTables = Tables();

} // namespace

const int16_t* InterpRow16(int table, uint32_t row)
{
    return g_interpTables.Int[table][row & (kInterpRows16 - 1)];
}

const int16_t* InterpTable16(int table)
{
    return &g_interpTables.Int[table][0][0];
}

const float* InterpTableFloat()
{
    return &g_interpTables.Float[0][0];
}
