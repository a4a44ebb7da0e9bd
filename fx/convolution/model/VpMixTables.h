// The gain laws of the render to the stations' outputs: a pan law and a fader law of
// 16,384 steps each, stored as 16-bit entries (entry / 32767 is the gain from 0 to 1).
#pragma once

#include <cstdint>

constexpr int kVpMixTableSize = 16384;
constexpr int kVpMixTableFull = 32767;

// The pan law: the share of a signal an output side gets, rising from 0 at the far side
// through about -3 dB in the middle to 1 at its own side.
int VpPanTableEntry(int index);
// The fader law: silent at the bottom, a 42.67 dB range up to unity at the top.
int VpLevelTableEntry(int index);
// The entry a percentage (0 to 100, rounded to the nearest step, halves upward) looks up;
// percentages outside that range are taken at the nearer end.
int VpMixTableIndex(double percent);
// The gains of a side's pan position and of a level, from 0 to 1.
double VpMixPanGain(double percent);
double VpMixLevelGain(double percent);
