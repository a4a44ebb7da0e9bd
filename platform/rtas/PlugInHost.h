// The host's side of the plug-in library: the entries a plug-in file exports and the
// table of routines through which the host walks the group and its types and drives
// processes. A host loads the file, calls WinPlugInOpen, then the plug-in's NewPlugIn
// (which makes the group), then takes the routines from _PI_GetRoutineDescriptor; it
// calls WinPlugInClose before it unloads the file. Every routine answers a library
// result code; nothing is thrown across them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/rtas/DigiExt.h"
#include "platform/rtas/PlugInTypes.h"

constexpr int kPlugInNameLen = 128;
constexpr int kPlugInMaxTypeSettings = 4;

struct tPlugInGroupInfo
{
    char fGroupNames[kPlugInNameLen];
    char fManufacturerNames[kPlugInNameLen];
    OSType fManufacturerId;
    int32_t fSetupValue;
    int32_t fTypeCount;
};

struct tPlugInTypeInfo
{
    OSType fTypeId;
    OSType fProductId;
    int32_t fCategory;
    int32_t fVersion;
    int32_t fInputFormat;
    int32_t fOutputFormat;
    int32_t fSettingCount;
    int32_t fSettings[kPlugInMaxTypeSettings];
    char fNames[kPlugInNameLen];
};

struct tPlugInProcessInfo
{
    int32_t fInputs;
    int32_t fMainOutputs;
    int32_t fOutputs; // main outputs and every auxiliary stem's channels
    int32_t fAuxStems;
    int32_t fControls;
    int32_t fChunks;
    int32_t fMidiNodes;
    int32_t fMasterBypassIndex;
    int32_t fProcessingMode;
};

struct tPlugInStemInfo
{
    int32_t fChannel; // first channel, from 1
    char fName[64];
};

struct tPlugInControlInfo
{
    char fName[64];
    double fMinimum;
    double fMaximum;
    double fDefault;
    double fValue;
    int32_t fAutomatable;
};

struct tPlugInChunkInfo
{
    OSType fChunkId;
    char fName[32];
};

struct tPlugInMidiNodeInfo
{
    char fName[64];
    int32_t fCapacity;
    int32_t fOther;
    uint32_t fChannelMask;
};

typedef struct tPlugInProcess* PlugInProcessRef;

// Version of the routine table this library hands out.
constexpr uint32_t kPlugInRoutinesVersion = 1;

struct tPlugInRoutines
{
    uint32_t fSize; // sizeof(tPlugInRoutines)
    ComponentResult(__cdecl* GetGroupInfo)(tPlugInGroupInfo* info);
    ComponentResult(__cdecl* GetTypeInfo)(int32_t type, tPlugInTypeInfo* info);
    // Makes and initialises a process of a type with the host's figures.
    ComponentResult(__cdecl* NewProcess)(int32_t type, double sampleRate, int32_t blockSize,
                                         PlugInProcessRef* process);
    void(__cdecl* DeleteProcess)(PlugInProcessRef process);
    ComponentResult(__cdecl* GetProcessInfo)(PlugInProcessRef process, tPlugInProcessInfo* info);
    ComponentResult(__cdecl* GetStemInfo)(PlugInProcessRef process, int32_t stem, tPlugInStemInfo* info);
    // Controls are numbered from 1.
    ComponentResult(__cdecl* GetControlInfo)(PlugInProcessRef process, int32_t control,
                                             tPlugInControlInfo* info);
    ComponentResult(__cdecl* SetControlValue)(PlugInProcessRef process, int32_t control, double value);
    ComponentResult(__cdecl* GetMidiNodeInfo)(PlugInProcessRef process, int32_t node,
                                              tPlugInMidiNodeInfo* info);
    // An event for a MIDI node at a sample time of the host's timeline (the first
    // render starts at 0).
    ComponentResult(__cdecl* PostMidi)(PlugInProcessRef process, int32_t node, uint64_t sampleTime,
                                       const uint8_t* data3);
    // One block of 1 to the block size frames: a buffer for every input and output
    // channel of the process.
    ComponentResult(__cdecl* Render)(PlugInProcessRef process, float** inputs, float** outputs,
                                     int32_t frames);
    ComponentResult(__cdecl* GetMeter)(PlugInProcessRef process, int32_t channel, int32_t* value);
    ComponentResult(__cdecl* KeyEvent)(PlugInProcessRef process, const tPlugInKeyEvent* event,
                                       int32_t* taken);
    ComponentResult(__cdecl* Idle)(PlugInProcessRef process);
    ComponentResult(__cdecl* GetViewRect)(PlugInProcessRef process, tPlugInRect* rect);
    // Shows the process's view in a host window, or hides it (window null).
    ComponentResult(__cdecl* SetViewWindow)(PlugInProcessRef process, const tPlatformWindow* window);
    ComponentResult(__cdecl* GetChunkInfo)(PlugInProcessRef process, int32_t chunk, tPlugInChunkInfo* info);
    ComponentResult(__cdecl* GetChunkSize)(PlugInProcessRef process, OSType id, int32_t* size);
    // Writes the chunk record into the host's buffer; length: the bytes to keep.
    ComponentResult(__cdecl* GetChunk)(PlugInProcessRef process, OSType id, void* record, int32_t capacity,
                                       int32_t* length);
    ComponentResult(__cdecl* SetChunk)(PlugInProcessRef process, OSType id, const void* record,
                                       int32_t length);
};

extern "C" {
typedef ComponentResult(__cdecl* WinPlugInOpenProc)();
typedef ComponentResult(__cdecl* WinPlugInCloseProc)();
typedef const tPlugInRoutines*(__cdecl* PIGetRoutineDescriptorProc)(uint32_t version);
typedef int16_t(__cdecl* NewPlugInProc)();

ComponentResult __cdecl WinPlugInOpen();
ComponentResult __cdecl WinPlugInClose();
// The routines; null for a version this library does not speak.
const tPlugInRoutines* __cdecl _PI_GetRoutineDescriptor(uint32_t version);
}
