#include "fx/convolution/model/VpMixTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kLast = kVpMixTableSize - 1;
// The fader law's range and the steps below which it is silent, and where its curve
// takes over from the ramp that leads out of silence.
constexpr double kLevelRangeDb = 42.67;
constexpr int kLevelSilentSteps = 8;
constexpr int kLevelCurveFrom = 1100;
constexpr double kLevelTolerance = 2.0;

struct tPin
{
    int index;
    int entry;
};
// The entries each law must hit exactly; between them each law follows its curve,
// scaled by a factor that moves linearly from one pin's to the next.
constexpr tPin kPanPins[] = {{4096, 16461}, {8192, 23312}, {12288, 28589}, {kLast, kVpMixTableFull}};
constexpr tPin kLevelPins[] = {{4096, 823}, {8192, 2810}, {12288, 9596}, {kLast, kVpMixTableFull}};

double PanCurve(int index)
{
    return kVpMixTableFull * std::sqrt(double(index) / kLast);
}

double LevelCurve(int index)
{
    return kVpMixTableFull * std::pow(10.0, -kLevelRangeDb * (1.0 - double(index) / kLast) / 20.0);
}

// The factor at `index` that carries `curve` through the pins: `startFactor` at `start`,
// each pin's own factor at the pin, linear in between.
template <size_t N>
double PinFactor(int index, const tPin (&pins)[N], double (*curve)(int), int start, double startFactor)
{
    int fromIndex = start;
    double fromFactor = startFactor;
    for (const tPin& pin : pins) {
        const double factor = pin.entry / curve(pin.index);
        if (index == pin.index)
            return factor;
        if (index < pin.index) {
            const double t = double(index - fromIndex) / double(pin.index - fromIndex);
            return fromFactor + (factor - fromFactor) * t;
        }
        fromIndex = pin.index;
        fromFactor = factor;
    }
    return fromFactor;
}

int16_t Entry(double value)
{
    const double rounded = std::floor(value + 0.5);
    return int16_t(rounded < 0 ? 0 : rounded > kVpMixTableFull ? kVpMixTableFull : rounded);
}

using tTable = std::array<int16_t, kVpMixTableSize>;

tTable MakePanTable()
{
    tTable table{};
    const double first = kPanPins[0].entry / PanCurve(kPanPins[0].index);
    for (int i = 0; i < kVpMixTableSize; ++i)
        table[size_t(i)] = Entry(PanCurve(i) * PinFactor(i, kPanPins, PanCurve, 0, first));
    return table;
}

tTable MakeLevelTable()
{
    tTable table{};
    const double joint = LevelCurve(kLevelCurveFrom);
    for (int i = 0; i < kVpMixTableSize; ++i) {
        double value = 0.0;
        if (i >= kLevelCurveFrom) {
            // Within two steps of the curve everywhere, the pins included.
            const double curve = LevelCurve(i);
            value = curve * PinFactor(i, kLevelPins, LevelCurve, kLevelCurveFrom, 1.0);
            value = std::clamp(std::floor(value + 0.5), std::ceil(curve - kLevelTolerance),
                               std::floor(curve + kLevelTolerance));
        } else if (i >= kLevelSilentSteps)
            value =
                joint * double(i - kLevelSilentSteps + 1) / double(kLevelCurveFrom - kLevelSilentSteps + 1);
        table[size_t(i)] = Entry(value);
    }
    return table;
}

const tTable& PanTable()
{
    static const tTable table = MakePanTable();
    return table;
}

const tTable& LevelTable()
{
    static const tTable table = MakeLevelTable();
    return table;
}

int Clamped(int index)
{
    return index < 0 ? 0 : index > kLast ? kLast : index;
}

} // namespace

int VpPanTableEntry(int index)
{
    return PanTable()[size_t(Clamped(index))];
}

int VpLevelTableEntry(int index)
{
    return LevelTable()[size_t(Clamped(index))];
}

int VpMixTableIndex(double percent)
{
    if (!(percent > 0.0))
        return 0;
    if (percent >= 100.0)
        return kLast;
    return Clamped(int(std::floor(percent / 100.0 * kLast + 0.5)));
}

double VpMixPanGain(double percent)
{
    return VpPanTableEntry(VpMixTableIndex(percent)) / double(kVpMixTableFull);
}

double VpMixLevelGain(double percent)
{
    return VpLevelTableEntry(VpMixTableIndex(percent)) / double(kVpMixTableFull);
}
