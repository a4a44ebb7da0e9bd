// The engine's wave-file commands as an engine client sends them: the load command
// with the wave-file flags, the instrument's 32-bit id, the key in the channel field and
// the path. Shared by the tests that build wave-file instruments and play them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/load/WaveFileHandler.h"

// Runs the command; returns its error (the low word of the result).
inline uint32_t RunWaveCommand(tLumoraEngine* e, uint32_t flags, const tInstrumentRecord* instrument,
                               uint8_t key = 0, const std::string& path = std::string())
{
    auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
    req.dwLoadFlags = kLoadWaveCommand | flags;
    req.bChannel = key;
    req.dwWaveInstrumentId = instrument ? uint32_t(uintptr_t(instrument->pSelfK)) : 0;
    strncpy(req.szPath, path.c_str(), sizeof(req.szPath) - 1);
    e->dwCommandResult = 0;
    DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
    return e->dwCommandResult & 0xFFFF;
}

// A new wave-file instrument (single-wave or key-mapped); null when refused.
inline tInstrumentRecord* MakeWaveInstrument(tLumoraEngine* e, bool single, const std::string& path = "")
{
    if (RunWaveCommand(e, kLoadWaveBuild | (single ? uint32_t(kLoadWaveSingle) : 0u), nullptr, 0, path) != 0)
        return nullptr;
    const uint32_t id = reinterpret_cast<const tLoadRequest*>(e->LoadRequest)->dwLoadedIds[0];
    for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
        if (uint32_t(uintptr_t(r->pSelfK)) == id)
            return r;
    return nullptr;
}

inline uint32_t LoadKeyWave(tLumoraEngine* e, const tInstrumentRecord* instrument, uint8_t key,
                            const std::string& path)
{
    return RunWaveCommand(e, 0, instrument, key, path);
}

inline uint32_t FreeKeyWave(tLumoraEngine* e, const tInstrumentRecord* instrument, uint8_t key)
{
    return RunWaveCommand(e, kLoadWaveFree, instrument, key);
}
