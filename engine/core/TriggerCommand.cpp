// The engine's note test: an editor plays an instrument without giving it a channel.
// The note goes to the instrument itself on port 0, channel 0, at a fixed key and full
// velocity; a second call ends it, and a third tells whether its voice still sounds.
#include "engine/core/MidiProcessor.h"

#include "engine/core/EngineRecords.h"

namespace {

constexpr uint8_t kTestKey = 63;
constexpr uint8_t kTestVelocity = 127;

// The wave of the first dimension region of the region that plays `key`, or null.
const tWaveRecord* KeyWave(const tInstrumentRecord* ins, uint32_t key)
{
    const tRegionRecord* region = ins->pKeyRegionsK[key];
    if (!region || !region->dwDimRegionCount)
        return nullptr;
    const tDimRegionRecord* dr = region->Slots[0].pKernel;
    if (!dr)
        return nullptr;
    return dr->pWaveK ? dr->pWaveK : dr->pWave;
}

} // namespace

int32_t CMidiProcessor::TriggerCommand(uint32_t code, void* instrument, uint32_t* out, uint32_t* outName)
{
    if (!instrument)
        return 0;
    auto* ins = static_cast<tInstrumentRecord*>(instrument);
    int32_t result = 0;
    const bool entered = Enter();
    switch (code) {
    case kTriggerNoteOn: {
        MakeMessage(0, 0, 0x90, kTestKey, kTestVelocity, 0);
        ProcessMessage(instrument, nullptr, false);
        const tWaveRecord* wave = KeyWave(ins, kTestKey);
        if (outName)
            *outName = wave ? wave->dwDataBytes : 0;
        break;
    }
    case kTriggerNoteOff:
        MakeMessage(0, 0, 0x80, kTestKey, 0, 0);
        ProcessMessage(instrument, nullptr, false);
        break;
    case kTriggerSounding: {
        // The first voice record (over the whole table) the instrument started.
        const tLumoraEngine* e = pEngine;
        for (uint32_t i = 0; e->pVoiceTable && i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            if (v.pInstrument == instrument || (ins->pSelf && v.pInstrument == ins->pSelf)) {
                result = v.wState != int16_t(kVoiceFree) ? 1 : 0;
                break;
            }
        }
        if (out)
            *out = uint32_t(result);
        break;
    }
    default:
        break;
    }
    Leave(entered);
    return result;
}
