// Conversions between the fixed-point units stored in parameter records and the
// real-valued units the editors show. All are pure functions; results that go back into
// a record saturate at the 32-bit range instead of overflowing.
#pragma once

#include <cstdint>

// Rounds to three decimals as every reading conversion does: floor((x + 0.0005) x 1000) / 1000.
double RoundToThousandths(double x);

// Time cents in 16.16 (value / 65536 = cents of time); 0x80000000 is a time of zero.
double TimeCentsToSeconds(int32_t timeCents);
int32_t SecondsToTimeCents(double seconds);

// Absolute pitch cents in 16.16; 6900 cents is 440 Hz.
double PitchCentsToHertz(int32_t pitchCents);

// Tenths in 16.16 (units of 1/655360): the DLS percent of sustain and pre-attack levels.
double DlsPercentToValue(int32_t tenths);
int32_t ValueToDlsPercent(double value);

// Plain 16.16: read back rounded to a whole number, halves away from zero.
double FixedToRoundedInt(int32_t fixed);
int32_t ValueToFixed16(double value);
