/*
 * Clips straight segments and cubic bends to a range of columns and turns far coordinates into
 * pixel integers. The bend path first finds the curve parameters at which the two edges are
 * crossed, then samples between them, so the number of points depends on the visible width and not
 * on how far away the ends lie. It works in doubles throughout; ClampPixel is the step to
 * integers.
 */
#include "ui/instedit/wave/WaveOverlayGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Far enough out that nothing held there shows, near enough for 32-bit pixels.
constexpr double kFarPixels = 1 << 24;
// Sixty halvings of 0..1 leave an interval of about 1e-18, finer than a double resolves near 1.
constexpr int kBisections = 60;

struct tBend
{
    tPlotPoint p0, p1, p2, p3;

    tPlotPoint At(double t) const
    {
        const double u = 1.0 - t;
        const double a = u * u * u;
        const double b = 3.0 * u * u * t;
        const double c = 3.0 * u * t * t;
        const double d = t * t * t;
        return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
    }
    // The bend's x grows with t (its control points' x never fall): the t where it
    // reaches x.
    double TOfX(double x) const
    {
        double lo = 0.0;
        double hi = 1.0;
        for (int i = 0; i < kBisections; ++i) {
            const double mid = (lo + hi) / 2.0;
            if (At(mid).x < x)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) / 2.0;
    }
};

} // namespace

bool ClipSegmentToColumns(tPlotPoint a, tPlotPoint b, double left, double right, tPlotPoint* from,
                          tPlotPoint* to)
{
    // The ends may come in either order, but the result runs left to right, so from can be the
    // caller's b.
    if (b.x < a.x)
        std::swap(a, b);
    if (b.x < left || a.x > right)
        return false;
    const double dx = b.x - a.x;
    auto yAt = [&](double x) { return dx > 0.0 ? a.y + (b.y - a.y) * (x - a.x) / dx : a.y; };
    *from = a.x < left ? tPlotPoint{left, yAt(left)} : a;
    *to = b.x > right ? tPlotPoint{right, yAt(right)} : b;
    return true;
}

std::vector<tPlotPoint> BendOverColumns(tPlotPoint a, tPlotPoint b, double left, double right)
{
    std::vector<tPlotPoint> points;
    if (b.x < a.x || b.x < left || a.x > right)
        return points;
    const tBend bend{a, {a.x, a.y + (b.y - a.y) / 2.0}, {b.x + (a.x - b.x) / 2.0, b.y}, b};
    const double t0 = a.x >= left ? 0.0 : bend.TOfX(left);
    const double t1 = b.x <= right ? 1.0 : bend.TOfX(right);
    const double span = bend.At(t1).x - bend.At(t0).x;
    // At least one step, so a vertical bend still gives two points. A visible span of 120.4 gives
    // 121 steps and 122 points, evenly spaced in t, not in x.
    const int steps = std::clamp(static_cast<int>(std::ceil(span)), 1, static_cast<int>(right - left) + 2);
    points.reserve(static_cast<size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        points.push_back(bend.At(t0 + (t1 - t0) * i / steps));
    return points;
}

int ClampPixel(double x)
{
    // std::clamp lets NaN through, and rounding it has no defined result.
    if (std::isnan(x))
        return 0;
    return static_cast<int>(std::lround(std::clamp(x, -kFarPixels, kFarPixels)));
}
