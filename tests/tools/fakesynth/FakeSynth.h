// A stand-in instrument library for the renderer's tests. Each note-on starts, at its
// exact offset (plus the latency it is told to report), a marker of the note's velocity
// on output 2 (one sample) and a sine at the key's equal-tempered pitch on output 1
// until its note-off; key 0 writes a sample that is not a number, to make a render fail
// part-way. It records what its host did.
#pragma once

#include <cstdint>

struct tFakeSynthRecord
{
    uint32_t opcodes[64]; // dispatcher opcodes in call order (effProcessEvents left out)
    uint32_t opcodeCount; // all calls, also those beyond the array
    float sampleRate;
    int32_t blockSize;
    int32_t mains; // 1 while switched on
    uint32_t processCalls;
    uint32_t framesAboveBlockSize; // process calls longer than the announced block size
    uint32_t processWhileOff;
    uint32_t events;
    uint32_t badEvents;            // offsets outside the block, or out of order
    uint32_t eventsWithoutProcess; // event lists not followed by a process call
    uint32_t chunkCalls;
    int32_t chunkIsPreset;
    int64_t hostVersion; // audioMaster answers
    int64_t hostSampleRate;
    int64_t hostBlockSize;
    int64_t hostCanDo;
    int64_t hostVendorSpecific;
    int64_t hostCurrentId;
    int64_t hostProcessLevel; // asked in the first process call
};

extern "C" {
// The record of the last instance (reset by each entry call).
const tFakeSynthRecord* FakeSynthGetRecord();
// Copies up to capacity bytes of the last chunk given to setChunk; its full size.
uint32_t FakeSynthGetChunk(uint8_t* out, uint32_t capacity);
// The latency instances made from now on report (0 at load); outputs 1 and 2 then lag
// their events by that many samples (a latency above 2^20 is reported but not applied).
void FakeSynthSetLatency(int32_t samples);
}

// The pattern the fake's "__productInfo" fills its block with.
inline uint8_t FakeSynthProductByte(uint32_t i)
{
    return uint8_t(i * 7 + 3);
}
constexpr int kFakeSynthOutputs = 4;
