// Rule data that the performance-rule tests play: the same rules heard on the processor's
// millisecond clock and through the render.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/base/LittleEndian.h"
#include "engine/core/midi/RuleLayouts.h"

namespace sample_rules {

// Repetition over every key: two steps, both sounding; a first note waits 30 ms, a
// note-off is held back 100 ms.
inline std::vector<uint8_t> Repetition()
{
    using namespace PatternRule;
    std::vector<uint8_t> d(kRepetitionBytes, 0);
    d[kKeyLow] = 0;
    d[kKeyHigh] = 127;
    d[kCount] = 1;
    d[kZones] = 2;
    WriteU32(d.data(), kOffDelay, 100);
    WriteU32(d.data(), kOnDelay, 30);
    d[kRepetitionPatterns] = 2;
    d[kRepetitionPatterns + 1] = 1;
    d[kRepetitionPatterns + 2] = 1;
    return d;
}

// Pattern alternation over keys 36 to 96 and four zones: patterns {1, 3, 2} and {4},
// chosen by controller 21, the next pattern at the end of one.
inline std::vector<uint8_t> Alternation()
{
    using namespace PatternRule;
    std::vector<uint8_t> d(kAlternationBytes, 0);
    d[kKeyLow] = 36;
    d[kKeyHigh] = 96;
    d[kCount] = 2;
    d[kZones] = 4;
    d[kFlags] = 0x2 | 0x4;
    d[kSelectController] = 21;
    const uint8_t first[] = {3, 1, 3, 2}, second[] = {1, 4};
    memcpy(d.data() + kAlternationPatterns, first, sizeof(first));
    memcpy(d.data() + kAlternationPatterns + kPatternBytes, second, sizeof(second));
    return d;
}

// Two controller triggers on `controller`: {threshold, falling, kind, key, timed
// velocity, velocity}, rising and falling.
inline std::vector<uint8_t> Triggers(uint8_t controller, const uint8_t (&rising)[6],
                                     const uint8_t (&falling)[6])
{
    using namespace TriggerRule;
    std::vector<uint8_t> d(kTriggers + 2 * kTriggerBytes, 0);
    WriteU32(d.data(), kCount, 2);
    d[kController] = controller;
    memcpy(d.data() + kTriggers, rising, sizeof(rising));
    memcpy(d.data() + kTriggers + kTriggerBytes, falling, sizeof(falling));
    return d;
}

// Mando-tremolo over every key, its rate on controller 20 (127 gives 100 ms).
inline std::vector<uint8_t> Tremolo()
{
    using namespace TremoloRule;
    std::vector<uint8_t> d(kBytes, 0);
    d[kKeyLow] = 0;
    d[kKeyHigh] = 127;
    d[kRateController] = 20;
    WriteU32(d.data(), kRateBase, 20000);
    WriteU32(d.data(), kRateRange, 10000);
    d[kRepeatAlternation] = 2;
    d[kNoteAlternation] = 2;
    return d;
}

} // namespace sample_rules
