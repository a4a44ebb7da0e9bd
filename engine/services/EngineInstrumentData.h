// Reads of the engine block that the instrument objects need and that no engine control
// answers: the open instruments and the stack heads in the engine's order, a stack's
// members, an instrument's key and controller maps, and the name, bank and program of
// an instrument or stack head. Engine clients may read and write these fields of their
// engine block directly; every walk is bounded so that a damaged list cannot loop.
#pragma once

#include <cstdint>

#include "engine/core/EngineRecords.h"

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
    uint16_t wFlags;            // a stack head reports kViewStack
    char     szName[256];
    char     szSecond[256];
    uint8_t  bId[16];
    uint32_t dwBank;
    uint32_t dwProgram;
    uint8_t  bDimHeader[32];
    uint8_t  bLastByte;
};
constexpr uint16_t kViewStack = 0x800;
// False for a handle that is neither an open instrument nor a stack head.
bool Read(tLumoraEngine* e, const void* handle, tInstrumentView* out);

// Key map (bit 0 region, 1 stereo, 2 layer, 3 release trigger, 4 keyboard, 5 velocity,
// 6 keyswitch range) and controller map (1 for each controller used as a dimension).
void KeyMaps(const void* instrument, uint8_t keyMap[128], uint8_t controllerMap[128]);

bool SetBankProgram(tLumoraEngine* e, void* handle, uint32_t bank, uint32_t program);
bool SetName(tLumoraEngine* e, void* handle, const char name[256]);

} // namespace EngineInstrumentData
