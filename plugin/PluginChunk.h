// The VST chunk: the whole instance state as the host saves it with getChunk and hands
// back with setChunk. Free functions over the engine client, so that the plug-in
// object only owns the chunk buffer and the editor's UI state records.
//
// Layout (little-endian): u32 magic 0xDEADF00D; the 4096-byte product information of
// the engine that wrote it; the performance state buffer (VexaState.h), whose UI
// component carries the editor's state records when the editor was open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "plugin/VexaState.h"

class CXSEngine;

constexpr uint32_t kPluginChunkMagic = 0xDEADF00Du;

#pragma pack(push, 1)
struct tPluginChunk
{
    uint32_t dwMagic;
    tProductInfo ProductInfo;
    // the state buffer follows
};
#pragma pack(pop)
static_assert(sizeof(tPluginChunk) == 4100, "chunk head is 4100 bytes");
static_assert(offsetof(tPluginChunk, ProductInfo) == 4, "product information at 4");

constexpr uint32_t kPluginChunkHeadSize = sizeof(tPluginChunk);

// What RestorePluginChunk did. The host is told 1 in every case.
enum PluginChunkResult : int
{
    kChunkRestored = 0,
    kChunkIgnored = 1,      // null data, or 4099 bytes or fewer (a path chunk)
    kChunkWrongMagic = 2,   // message shown
    kChunkOtherProduct = 3, // other identity or newer engine; message shown
    kChunkStateRefused = 4, // the state buffer was refused; nothing restored
    kChunkNoEngine = 5,
};

// Bytes of the chunk GetState would write now with `uiStateSize` bytes of UI records
// attached; 0 without an attached engine or when it would not fit 32 bits.
uint32_t GetPluginChunkSize(CXSEngine* engine, uint32_t uiStateSize);

// Writes the chunk into `chunk` (chunkSize bytes). Returns the chunk's size (at most
// chunkSize; any bytes after it are zeroed), or 0 when no complete chunk could be
// written: the buffer is then all zeros and `neededOut` (when given) receives the size
// to try again with. The UI records stay the caller's.
uint32_t BuildPluginChunk(CXSEngine* engine, const void* uiRecords, uint32_t uiSize, void* chunk,
                          uint32_t chunkSize, uint32_t* neededOut = nullptr);

// setChunk: checks the magic, the product identity and the engine version, then
// restores the state on the calling thread (instruments load synchronously). The UI
// callback runs with phase 0 before the load and phase 1 after it. UI records restored
// with the state are handed to `uiRecords` (left empty when there are none).
PluginChunkResult RestorePluginChunk(CXSEngine* engine, const void* data, uint32_t size,
                                     PFN_PERF_UI_CALLBACK callback, void* context,
                                     std::vector<uint8_t>* uiRecords);
