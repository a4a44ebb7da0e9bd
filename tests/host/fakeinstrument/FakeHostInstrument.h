// A stand-in instrument library for the stand-alone host's tests: a VST 2 entry whose
// effect records every dispatcher call, asks the host's questions from its entry, answers
// the product-information request as the test sets it up and renders a pattern the test
// chooses. The log is shared by the library's instances and read through
// FakeHostInstrumentLog; a test loads the library first, sets the log up, then lets the
// host load it.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "platform/vst2/VstAbi.h"

constexpr int kFakeHostMaxCalls = 256;
constexpr int kFakePatternFrames = 64;

struct tFakeHostCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    bool hadPtr;
};

enum eFakeEntry : int
{
    kFakeEntryNone = 0,
    kFakeEntryPluginMain = 1, // "VSTPluginMain"
    kFakeEntryMain = 2,       // "main"
};

struct tFakeHostLog
{
    // Set up by the test before the host loads the library.
    bool answerProductInfo;
    int32_t flags;      // AEffect flags (effFlagsHasEditor, ...)
    int32_t numOutputs; // outputs the effect reports
    ERect editorRect;
    VstIntPtr closeAnswer;                // the answer to the close question
    float pattern[2][kFakePatternFrames]; // output c, frame i renders pattern[c & 1][i % 64]
    uint32_t memoryStats[7];              // the answer to the memory figures' request

    // What happened.
    int entryUsed;
    VstIntPtr versionAnswer;
    VstIntPtr standAloneAnswer;
    VstIntPtr channelAnswer;
    int callCount;
    tFakeHostCall calls[kFakeHostMaxCalls];
    char chunk[260];
    int chunkSize;
    int processCount;
    int lastFrames;
    int shortCalls;
    uint8_t lastShort[3];
    int liveEffects;
};

extern "C" {
typedef tFakeHostLog*(__cdecl* FakeHostInstrumentLogProc)();
// The log, and the product block the library hands out.
tFakeHostLog* __cdecl FakeHostInstrumentLog();
typedef tProductInfo*(__cdecl* FakeHostProductBlockProc)();
tProductInfo* __cdecl FakeHostProductBlock();
}

// The product and short names in the fake's block.
constexpr char kFakeProductName[] = "Fake Host Instrument";
constexpr char kFakeShortName[] = "FakeInst";
