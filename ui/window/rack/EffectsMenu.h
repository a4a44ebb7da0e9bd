// The instrument's own effects as the strip's effects button offers them: the effects
// of kind 0 that the instrument holds on the strip's channel, in the instrument's order.
// An effect with fewer than two banks opens its editor; one with banks is a sub-menu of
// "Edit", its banks and, for a bank with several presets, the bank's presets.
//
// Item ids carry the whole choice in 32 bits: the effect in the low word (3 + its index),
// the preset in bits 16-23 and the bank in bits 24-31, 0xFF standing for "none" in either
// byte ("Edit": both 0xFF; a bank or its "Default Preset": preset 0xFF). Banks and presets
// are offered up to 255 each, so 0xFF never names one.
//
// A choice is checked again against the instrument and its effect as they are once the
// menu has closed: the instrument may have been unloaded, or the effect removed, or its
// banks changed meanwhile; such a choice does nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/window/rack/RackEngine.h"

class CStripEffectsMenu
{
public:
    static constexpr UINT kFirstEffectBase = 3;
    static constexpr int kMaxEntries = 255; // banks of an effect, presets of a bank
    static constexpr UINT kNone = 0xFF;

    CStripEffectsMenu(IRackEngine* engine, tRackItem* item, int channel);

    // The menu (the caller destroys it), or null when the instrument holds no effect on
    // the channel.
    HMENU Build();
    // Carries out a chosen id once it has been checked against the present state; false
    // for 0, an id the menu does not make, or a choice gone stale.
    bool Apply(UINT id, IRackHost* host);

    static UINT EditId(int effect) { return Pack(effect, kNone, kNone); }
    static UINT BankId(int effect, int bank) { return Pack(effect, static_cast<UINT>(bank), kNone); }
    static UINT PresetId(int effect, int bank, int preset)
    {
        return Pack(effect, static_cast<UINT>(bank), static_cast<UINT>(preset));
    }
    // The effect's name as the menu shows it: the program name without a trailing
    // " - click here".
    static std::string ItemText(const std::string& programName);

private:
    static UINT Pack(int effect, UINT bank, UINT preset)
    {
        return bank << 24 | preset << 16 | (kFirstEffectBase + static_cast<UINT>(effect));
    }
    // A 32-bit answer of the effect (bank count, current bank, preset count); false when
    // the request failed.
    bool Query(tRackEffect* effect, int32_t opcode, int32_t index, int32_t* answer);
    std::string QueryName(tRackEffect* effect, int32_t opcode, int32_t index, intptr_t value);
    // Banks and presets as the menu offers them: at most kMaxEntries, 0 when failed.
    int CountBanks(tRackEffect* effect);
    int CountPresets(tRackEffect* effect, int bank);
    HMENU BuildBankMenu(tRackEffect* effect, int k, int banks);

    IRackEngine* m_engine;
    tRackItem* m_item;
    int m_channel;
    // The effects as the menu was built, by index.
    std::vector<tRackEffect*> m_effects;
};
