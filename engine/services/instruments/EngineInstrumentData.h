// The instrument and stack data the instrument objects take from the engine, asked
// through the engine controls of the instrument family: the open instruments and the
// stack heads in the engine's order, a stack's members, an instrument's record, key and
// controller maps, and its name, bank and program. Only the two membership tests read
// the engine block's lists directly (no control answers them without copying a whole
// record); their walks are bounded so that a damaged list cannot loop.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

namespace EngineInstrumentData {

// Number of open instruments plus non-empty stack heads.
uint32_t Count(tLumoraEngine* e);
// Up to `max` handles: the open instruments in the engine's list order, then the
// non-empty stack heads in head order. Returns how many were stored.
uint32_t List(tLumoraEngine* e, void** out, uint32_t max);
bool IsOpenInstrument(tLumoraEngine* e, const void* handle);
bool IsStackHead(tLumoraEngine* e, const void* handle);
// Members of a stack head in the engine's order; returns how many were stored.
uint32_t StackMembers(tLumoraEngine* e, const void* head, void** out, uint32_t max);

// Fields of an instrument or stack head as the instrument object takes them.
struct tInstrumentView
{
    uint16_t wFlags; // a stack head reports kViewStack
    char szName[256];
    char szSecond[256];
    uint8_t bId[16];
    uint32_t dwBank;
    uint32_t dwProgram;
    uint8_t bDimHeader[32];
    uint8_t bLastByte;
    uint8_t bRules[4 * 4096]; // the instrument's four rule blocks; zero for a stack
    // A key-mapped instrument's WAVE file paths, kKeyWaveNameBytes a key, in the
    // engine's memory while the instrument is open; null for every other instrument.
    const char* pKeyWaveNames;
};
constexpr uint16_t kViewStack = 0x800;
// False for a handle that is neither an open instrument nor a stack head.
bool Read(tLumoraEngine* e, const void* handle, tInstrumentView* out);
// Fills `out` from an engine record copy (as the record controls return it).
void ViewOfRecord(const tInstrumentRecord* record, tInstrumentView* out);

// Key map (bit 0 region, 1 stereo, 2 layer, 3 release trigger, 4 keyboard, 5 velocity,
// 6 keyswitch range) and controller map (1 for each controller used as a dimension).
// Both stay clear for a handle that is not an open instrument.
void KeyMaps(tLumoraEngine* e, const void* instrument, uint8_t keyMap[128], uint8_t controllerMap[128]);

// The engine changes the record of an open instrument (a stack keeps its head's number
// and the engine's stack bank). False, with nothing sent, for a handle the engine does
// not know (bank and program) or that is not an open instrument (name).
bool SetBankProgram(tLumoraEngine* e, void* handle, uint32_t bank, uint32_t program);
bool SetName(tLumoraEngine* e, void* handle, const char name[256]);

} // namespace EngineInstrumentData
