// The scrambler that keeps the microphone impulses of an impulse set unreadable as plain
// samples on disk. A bit-serial, self-synchronising scrambler: the register holds the
// last 32 scrambled bits, so descrambling with the same seed restores the data exactly.
// Its constants are this system's own; sets stored with other constants do not decode.
#pragma once

#include <cstddef>
#include <cstdint>

// The set version whose impulses are stored plain: the scrambler then only copies.
constexpr uint32_t kImpulseSetPlainVersion = 0x02000004;

// Turns `length` bytes of `source` into `destination` (the two may be the same buffer):
// `scramble` true scrambles, false descrambles. The register restarts from the seed on
// every call.
void ScrambleImpulseData(const uint8_t* source, uint8_t* destination, size_t length, bool scramble,
                         uint32_t setVersion);
