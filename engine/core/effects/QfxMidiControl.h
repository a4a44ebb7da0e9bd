// MIDI-control mode of the reverb and the chorus (dwFxFlags bit 14): bytes of port 0's
// channel-state block set stage delays and gains directly, scale the delay targets of
// the size (right delay scale) parameter per stage, and scale the gain parameters per
// stage. Each byte is compared with a shadow of its own and only a change is taken;
// outside the mode nothing of the block is read and every factor is 64 (unity).
#pragma once

#include <cstdint>

#include "engine/core/effects/QfxFrame.h"

// The five factor bytes of a channel (rows 18-22, controllers 91-95); 64 each outside
// MIDI-control mode. True when one of them changed since the last call.
bool QfxMidiFactors(uint8_t* s, const tQfxLayout& l, uint32_t channel, uint32_t (&factor)[5]);

// The direct stage settings (delays from channel 0, gains from channel 1 with their
// lane-1 factors), on a working record whose stages start at word `stagesWord`. `reverb`:
// all four loop lines and the three small rings (whose positions start at `ringsWord`)
// are set; else only lines 5 and 8 of lines 5-8. A stage's delay target (from word
// `targetsWord`, one per line) follows the delay set.
void QfxMidiStages(uint8_t* s, const tQfxLayout& l, uint32_t stagesWord, uint32_t targetsWord, bool reverb,
                   uint32_t ringsWord);

// Byte (row, channel) in MIDI-control mode: true, and its value, when it changed.
bool QfxMidiByte(uint8_t* s, const tQfxLayout& l, uint32_t row, uint32_t channel, uint32_t& value);
// The last value taken of byte (row, channel).
uint32_t QfxMidiLast(uint8_t* s, const tQfxLayout& l, uint32_t row, uint32_t channel);
