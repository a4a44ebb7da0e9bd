// The median of a benchmark's figures over its rounds, with the smallest and the
// largest: the spread says how far the machine's load moved them.
#pragma once

#include <algorithm>
#include <vector>

struct tSpread
{
    double median = 0, low = 0, high = 0;
};

inline tSpread SpreadOf(std::vector<double> v)
{
    tSpread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    s.low = v.front();
    s.high = v.back();
    return s;
}
