// A view of the engine's voice and dither settings: GetInfo fills a settings record
// from the engine and the settings table; Apply checks a changed record, applies it to
// the engine (rebuilding the voice table through the command channel when the voice
// count or the table size changed) and stores it in the settings table.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

class CXSEngine;

// The settings record.
enum : int
{
    kSetVoiceCount = 0,
    kSetTransitionVoices = 1,
    kSetMemoryLimit = 2, // read only
    kSetDitherOn = 3,
    kSetDitherType = 4,
    kSetMasterAttn = 5,
    kSetSequencerPriority = 6,
    kSetStackedBank = 7,
    kSetVoiceTableSize = 8,
    kSettingsFields = 9,
};

class CLXSettings
{
public:
    explicit CLXSettings(CXSEngine* client);
    virtual ~CLXSettings() {}

    bool IsValid() const { return m_valid != 0; }
    uint32_t GetPortCount() const { return m_portCount; }
    bool GetInfo(int32_t* record);
    bool Apply(CXSEngine* client, int32_t* record);
    // Brings a record within what the engine accepts (Apply runs it first).
    void Validate(int32_t* record) const;

private:
    tLumoraEngine* m_engine;
    uint8_t m_valid;
    uint32_t m_portCount;
};
