// The few fields of an open engine instrument record (tInstrumentRecord, written by the
// playback reader) that the channel slots and the MIDI processor read, as byte offsets
// into the record: these helpers are the one place that knows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/base/EngineRecords.h"

namespace InstrumentFields {

constexpr uint32_t kRecordBytes = uint32_t(sizeof(tInstrumentRecord));
constexpr uint32_t kFlags = uint32_t(offsetof(tInstrumentRecord, wFlags)); // u16
constexpr uint32_t kBank = uint32_t(offsetof(tInstrumentRecord, dwBank));  // bit 31 drums
constexpr uint32_t kProgram = uint32_t(offsetof(tInstrumentRecord, dwProgram));
// The instrument parameters ('3lxg'): the instrument file's chunk, copied whole into the
// record. Its fields from the image's first byte; the file reader's struct
// (instfile/InstrFormat.h) is checked against them in engine/core/load/InstrParamsImage.h.
constexpr uint32_t kImageAttenuation = 2;        // s16
constexpr uint32_t kImageFineTune = 6;           // s16 cents
constexpr uint32_t kImageBendRange = 8;          // u16 semitones
constexpr uint32_t kImageKeyRangeWord = 10;      // bit 0 piano release, bits 1-7 low key, 8-14 high key
constexpr uint32_t kImageWord16 = 16;            // u32 carried unchanged
constexpr uint32_t kImageStoredControllers = 28; // 2 x {controller | 0x80, value}
constexpr uint32_t kImageRuleBlocks = 32;        // four rule blocks of 4,096 bytes
constexpr uint32_t kRuleBlockBytes = 4096;
constexpr uint32_t kImageBytes = kImageRuleBlocks + 4 * kRuleBlockBytes;
// The same fields in the record.
constexpr uint32_t kParams = uint32_t(offsetof(tInstrumentRecord, Params));
constexpr uint32_t kAttenuation = kParams + kImageAttenuation;
constexpr uint32_t kFineTune = kParams + kImageFineTune;
constexpr uint32_t kBendRange = kParams + kImageBendRange;
constexpr uint32_t kKeyRangeWord = kParams + kImageKeyRangeWord;
constexpr uint32_t kStoredControllers = kParams + kImageStoredControllers;
constexpr uint32_t kRuleBlocks = kParams + kImageRuleBlocks;
static_assert(sizeof(tInstrumentRecord::Params) == kImageBytes);
// Kernel-side link to the next open instrument.
constexpr uint32_t kNextKernel = uint32_t(offsetof(tInstrumentRecord, pNextK));

// Instrument flags read here.
enum : uint16_t
{
    kInstrStackAttach = 0x400, // (load request flag of the same value: attach into a stack)
    kInstrHidden = 0x1000,     // taken by a program change only when the record allows it
};

} // namespace InstrumentFields

inline const uint8_t* InstrumentBytes(const void* instrument)
{
    return static_cast<const uint8_t*>(instrument);
}
// One field of the record, read whole whatever its alignment.
template <typename T> inline T InstrumentField(const void* r, size_t offset)
{
    T v;
    memcpy(&v, InstrumentBytes(r) + offset, sizeof(T));
    return v;
}
inline uint16_t InstrumentFlagWord(const void* r)
{
    return InstrumentField<uint16_t>(r, InstrumentFields::kFlags);
}
inline uint32_t InstrumentBank(const void* r)
{
    return InstrumentField<uint32_t>(r, InstrumentFields::kBank);
}
inline uint32_t InstrumentProgram(const void* r)
{
    return InstrumentField<uint32_t>(r, InstrumentFields::kProgram);
}
inline int16_t InstrumentAttenuation(const void* r)
{
    return InstrumentField<int16_t>(r, InstrumentFields::kAttenuation);
}
inline int16_t InstrumentFineTune(const void* r)
{
    return InstrumentField<int16_t>(r, InstrumentFields::kFineTune);
}
inline uint16_t InstrumentBendRange(const void* r)
{
    return InstrumentField<uint16_t>(r, InstrumentFields::kBendRange);
}
// bit 0 piano release, bits 1-7 the lowest and bits 8-14 the highest key-switch key
inline uint16_t InstrumentKeyRangeWord(const void* r)
{
    return InstrumentField<uint16_t>(r, InstrumentFields::kKeyRangeWord);
}
inline bool InstrumentPianoRelease(const void* r)
{
    return (InstrumentBytes(r)[InstrumentFields::kKeyRangeWord] & 1) != 0;
}
inline const uint8_t* InstrumentRuleBlock(const void* r, int index)
{
    return InstrumentBytes(r) + InstrumentFields::kRuleBlocks + index * InstrumentFields::kRuleBlockBytes;
}
inline void* InstrumentNextKernel(const void* r)
{
    void* next;
    memcpy(&next, InstrumentBytes(r) + InstrumentFields::kNextKernel, sizeof(next));
    return next;
}
inline void SetInstrumentNextKernel(void* r, void* next)
{
    memcpy(static_cast<uint8_t*>(r) + InstrumentFields::kNextKernel, &next, sizeof(next));
}
// True when `p` is one of the engine's open instruments (its kernel-side list).
inline bool IsOpenInstrument(const tLumoraEngine* engine, const void* p)
{
    if (!p)
        return false;
    uint32_t guard = 0;
    for (void* r = engine->pFirstInstrumentK; r && guard < 0x10000; r = InstrumentNextKernel(r), ++guard)
        if (r == p)
            return true;
    return false;
}
