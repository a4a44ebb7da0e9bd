// A voice record as an allocation case describes it: the words the allocation reads.
// Unnamed words sound, young and loud, on key 50 of channel 0.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

struct tVoiceSketch
{
    int16_t state = 0;
    uint32_t age = 0;
    int32_t level = 0x40000000;
    uint16_t key = 50;
    int16_t velocity = 100;
    uint32_t flags2 = 0;
    uint16_t flags = 0x11;
};

// Writes the sketch into a record of channel 0 of `channelBlock` whose key is down.
inline void Sketch(tVoiceRecord& v, const tVoiceSketch& s, uint8_t* channelBlock)
{
    v.wState = s.state;
    v.dwSamplesPlayed = s.age;
    v.lEg1Level = s.level;
    v.wKey = s.key;
    v.wVelocity = s.velocity;
    v.dwVoiceFlags2 = s.flags2;
    v.wVoiceFlags = s.flags;
    v.wChannel = 0;
    v.pChannelBlock = channelBlock;
    v.wKeyState = 1;
}
