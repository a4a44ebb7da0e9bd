/*
 * Both tables are filled by the constructor of one constant object, and the lookups clamp their
 * index and read an entry. Because that object is built during static initialisation, GainTaper
 * and PanLaw must not be called from another file's static initialiser, which may run first and
 * find zeros.
 */
#include "engine/core/dsp/GainTables.h"

#include <cmath>

namespace {

struct tAnchor
{
    int x;
    double y;
};

// Log-linear interpolation through anchors; the values sit half a unit above the
// integers the taper must floor to, so rounding noise cannot drop a step.
double LogInterpolate(const tAnchor* a, int n, int x)
{
    // Takes the first anchor at or above x, so x must not lie below the first one. For x = 48,
    // halfway from 24 to 72, the result is sqrt(2.2 * 2.9), about 2.53, which the taper stores as
    // 2.
    for (int i = 1; i < n; ++i) {
        if (x <= a[i].x) {
            const double t = double(x - a[i - 1].x) / double(a[i].x - a[i - 1].x);
            return std::exp(std::log(a[i - 1].y) + t * (std::log(a[i].y) - std::log(a[i - 1].y)));
        }
    }
    return a[n - 1].y;
}

struct CGainTables
{
    int16_t taper[kGainTableSize];
    int16_t pan[kGainTableSize];

    CGainTables()
    {
        // Below 1024 the taper falls faster (about 0.043 dB per step) towards silence.
        static const tAnchor low[] = {{24, 2.2},   {72, 2.9},    {256, 7.5},    {512, 26.5},
                                      {768, 93.5}, {960, 242.5}, {1024, 327.67}};
        for (int x = 0; x < kGainTableSize; ++x) {
            double g;
            if (x < 8)
                g = 0;
            else if (x < 24)
                g = 1;
            else if (x < 1024)
                g = LogInterpolate(low, int(sizeof(low) / sizeof(low[0])), x);
            else
                g = 32767.0 * std::pow(10.0, double(x - 16384) / 7680.0);
            taper[x] = int16_t(g);
        }
        // The formula gives only 32757 at 16383, so the top entry is set to full scale by hand.
        taper[kGainMax] = 32767;

        // Pan law: a straight line to 4096, then through the rows below to full scale.
        static const int rows[][2] = {{0, 0},         {4096, 16461},  {5120, 18013},  {6144, 19513},
                                      {7168, 21287},  {8192, 23312},  {9216, 25329},  {10240, 26602},
                                      {11264, 27592}, {12288, 28589}, {13312, 29594}, {14336, 30602},
                                      {15360, 31808}, {16191, 32767}};
        const int n = int(sizeof(rows) / sizeof(rows[0]));
        for (int x = 0; x < kGainTableSize; ++x) {
            // Holds for positions above the last row, 16191.
            int v = 32767;
            for (int i = 1; i < n; ++i) {
                if (x <= rows[i][0]) {
                    const int x0 = rows[i - 1][0], y0 = rows[i - 1][1];
                    const int x1 = rows[i][0], y1 = rows[i][1];
                    // Adding half the divisor rounds to nearest, which relies on the rows rising:
                    // x = 2048 gives 8231 from 8230.5.
                    v = y0 + int((int64_t(y1 - y0) * (x - x0) + (x1 - x0) / 2) / (x1 - x0));
                    break;
                }
            }
            pan[x] = int16_t(v);
        }
    }
};

const CGainTables g_tables;

const uint8_t kMeterCurve[17] = {0, 8, 35, 54, 67, 77, 86, 93, 99, 104, 108, 111, 114, 116, 120, 124, 127};

} // namespace

// A negative number passed in wraps to a large unsigned value and reads full scale, not silence.
int32_t GainTaper(uint32_t value)
{
    return g_tables.taper[value > kGainMax ? kGainMax : value];
}

int32_t PanLaw(uint32_t pan)
{
    return g_tables.pan[pan > kGainMax ? kGainMax : pan];
}

uint8_t OutputMeterCurve(uint32_t level)
{
    return kMeterCurve[level > 16 ? 16 : level];
}
