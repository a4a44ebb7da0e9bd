// The engine's note test: an editor plays an instrument without giving it a channel.
// The note goes to the instrument itself on port 0, channel 0, at a fixed key and full
// velocity; a second call ends it, and a third tells whether its voice still sounds.
#include "engine/core/midi/MidiProcessor.h"

#include "engine/core/base/EngineRecords.h"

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

struct tTestNote
{
    void* pInstrument;
    uint8_t bStatus;
    uint8_t bVelocity;
};

} // namespace

void CMidiProcessor::PlayTestNote(void* instrument, uint8_t status, uint8_t velocity)
{
    // Like any message from outside the audio thread, the note plays between render
    // blocks while audio runs.
    tTestNote note{instrument, status, velocity};
    RunJob(
        [](CMidiProcessor* p, void* context) {
            const auto* n = static_cast<const tTestNote*>(context);
            p->MakeMessage(0, 0, n->bStatus, kTestKey, n->bVelocity, 0);
            p->ProcessMessage(n->pInstrument, nullptr, false);
        },
        &note);
}

int32_t CMidiProcessor::TriggerCommand(uint32_t code, void* instrument, uint32_t* out, uint32_t* outName)
{
    if (!instrument)
        return 0;
    auto* ins = static_cast<tInstrumentRecord*>(instrument);
    int32_t result = 0;
    switch (code) {
    case kTriggerNoteOn: {
        PlayTestNote(instrument, 0x90, kTestVelocity);
        const tWaveRecord* wave = KeyWave(ins, kTestKey);
        if (outName)
            *outName = wave ? wave->dwDataBytes : 0;
        break;
    }
    case kTriggerNoteOff:
        PlayTestNote(instrument, 0x80, 0);
        break;
    case kTriggerSounding: {
        // The first voice record (over the whole table) the instrument started.
        const bool entered = Enter();
        const tLumoraEngine* e = pEngine;
        for (uint32_t i = 0; e->pVoiceTable && i < e->dwVoiceTableCount; ++i) {
            const tVoiceRecord& v = e->pVoiceTable[i];
            if (v.pInstrument == instrument || (ins->pSelf && v.pInstrument == ins->pSelf)) {
                result = v.wState != int16_t(kVoiceFree) ? 1 : 0;
                break;
            }
        }
        Leave(entered);
        if (out)
            *out = uint32_t(result);
        break;
    }
    default:
        break;
    }
    return result;
}
