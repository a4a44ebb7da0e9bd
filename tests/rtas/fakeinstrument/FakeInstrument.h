// A stand-in instrument library for the shell's tests: a VST 2 "main" whose effect
// records every dispatcher call, asks the shell's questions from its entry, renders a
// constant level into every output it is given and hands out a fixed chunk. The log is
// shared by all its instances and read through FakeInstrumentLog.
#pragma once

#include <cstdint>

#include "platform/vst2/VstAbi.h"

constexpr int kFakeMaxCalls = 256;
constexpr int kFakeMaxBytes = 512;

struct tFakeCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    bool hadPtr;
};

struct tFakeLog
{
    int callCount;
    tFakeCall calls[kFakeMaxCalls];
    // The host's answers to the questions asked from the entry.
    VstIntPtr versionAnswer;
    VstIntPtr rtasAnswer;
    VstIntPtr channelAnswer;
    // Rendering.
    float level; // written into every output
    int processCount;
    int lastFrames;
    bool secondOutputGiven; // outputs[1] was not null on the last render
    // MIDI handed over.
    int packetCalls;
    int lastPacketCount;
    uint8_t firstPacket[14];
    int shortCalls;
    uint8_t lastShort[16];
    // State.
    int chunkSize;
    uint8_t chunk[kFakeMaxBytes];
    int restoredSize;
    uint8_t restored[kFakeMaxBytes];
    int liveEffects;
};

extern "C" {
typedef tFakeLog*(__cdecl* FakeInstrumentLogProc)();
tFakeLog* __cdecl FakeInstrumentLog();
}
