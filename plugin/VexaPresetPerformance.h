// The performance state of a plug-in instance as its presets carry it: the same state
// buffer the VST chunk holds, written and restored by CVexaState on the engine client.
// The content manager calls it to save and apply presets.
#pragma once

#include "engine/services/content/PresetPerformance.h"

class CXSEngine;

class CVexaPresetPerformance : public CPresetPerformance
{
public:
    explicit CVexaPresetPerformance(CXSEngine* engine) : m_engine(engine) {}

    bool SavePerformance(const void* ui, uint32_t uiSize, std::vector<uint8_t>& out) override;
    // The whole state is checked before anything changes; a pre-release state is refused
    // with its own message, any other state this version cannot read without one.
    PresetRestoreResult RestorePerformance(const void* state, uint32_t size,
                                           std::vector<uint8_t>& ui) override;

private:
    CXSEngine* m_engine;
};
