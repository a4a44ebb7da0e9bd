// Parameter records inside the state blocks of inserted effects are bound to MIDI
// controllers like the mixer's own parameter slots, by a 32-bit offset
// (ControllerBindings.h): from kEffectRecordBase on, each effect slot's instance has a
// span of 1 MB. The voice mixer owns the instances and keeps the map; the controller
// bindings reach it through the engine block (tLumoraEngine::pEffectRecords) without
// knowing the mixer.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

constexpr uint32_t kEffectRecordBase = 0x40000000;
constexpr uint32_t kEffectRecordSpan = 0x100000;
static_assert(sizeof(tLumoraEngine) < kEffectRecordBase);

class CEffectRecordMap
{
public:
    // The offset of a record that lies wholly inside an instance, else 0.
    virtual uint32_t EffectRecordOffset(const void* record) const = 0;
    // The record at an offset (the audio thread too), null for an offset that names none.
    virtual tParamSlot* EffectRecordAt(uint32_t offset) const = 0;

protected:
    CEffectRecordMap() = default;
    ~CEffectRecordMap() = default;
    CEffectRecordMap(const CEffectRecordMap&) = default;
    CEffectRecordMap& operator=(const CEffectRecordMap&) = default;
};
