// A mixer of the effects tests' own: 32 effect-insert strips of four slots, effects that
// instruments bring, modules of every kind, parameter blocks of 1 KB per effect and a
// record of what the windows insert, remove, route and open.
#pragma once

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ui/window/effects/FxEngine.h"

// Plays both the engine and the host for an effects window, keeping the mixer in plain structs
// that a test can fill and read directly. The window sees opaque strip, effect and module
// pointers; they are the addresses of these structs, cast one way when handed out and back when
// they return. Strips refer to effects without owning them, and the engine object keeps every
// effect it made until it is destroyed itself. Insertions, removals, routing changes and opened
// editors are also recorded in call order, so a test can check requests as well as their results.
struct tFakeFxEffect
{
    uint32_t type = kQfxReverbTypeId;
    std::string name;
    // GetParamBlock hands out a raw pointer into this vector, so its size must not change while a
    // window uses it. The highest byte the panel tests set is 612 + 38 * 8 = 916, tap 3's level.
    std::vector<uint8_t> block = std::vector<uint8_t>(1024, 0);
    bool bypassed = false;
};

struct tFakeFxStrip
{
    // Null marks a free slot. Removing an effect does not move the later ones up, so gaps can
    // occur.
    tFakeFxEffect* slots[4] = {};
    // Kept apart from the slots: these effects are not counted by CountEffects and RemoveEffect
    // cannot reach them.
    std::vector<tFakeFxEffect*> instrumentEffects;
    bool active = false;
    int routing = 0;
};

struct tFakeFxModule
{
    uint32_t type;
    std::string name;
};

// Serves for removals too, where the type is always 0.
struct tFakeFxInsert
{
    int strip;
    int slot;
    uint32_t type;
};

class CFakeFxEngine : public IFxEngine, public IFxHost
{
public:
    CFakeFxEngine()
    {
        modules = {{kQfxReverbTypeId, "Reverb"},  {0x20001, "Some VST effect"},
                   {kQfxChorusTypeId, "Chorus"},  {kQfxConvolutionTypeId, "VexaPulse"},
                   {kQfxTapDelayTypeId, "Delay"}, {kQfxEqTypeId, "EQ"}};
    }

    tFakeFxEffect* MakeEffect(uint32_t type, const std::string& name)
    {
        // Each effect has its own allocation, so pointers held by slots and panels survive when
        // the vector grows.
        effects.push_back(std::make_unique<tFakeFxEffect>());
        effects.back()->type = type;
        effects.back()->name = name;
        return effects.back().get();
    }
    // Works by pointer subtraction, so the item must come from this object's GetInsertStrip:
    // &strips[3] gives 3, while null or another engine's strip is undefined.
    int StripIndex(tFxStripItem* item) const { return int(reinterpret_cast<tFakeFxStrip*>(item) - strips); }
    static tFakeFxEffect* Fake(tFxEffectItem* item) { return reinterpret_cast<tFakeFxEffect*>(item); }
    // A null effect stays null through the cast, which is how GetEffect reports an empty slot.
    static tFxEffectItem* Item(tFakeFxEffect* effect) { return reinterpret_cast<tFxEffectItem*>(effect); }

    // ---- IFxEngine ----
    bool HasMixer() override { return mixer; }
    int GetInsertStripCount() override { return 32; }
    tFxStripItem* GetInsertStrip(int index) override
    {
        return mixer && index >= 0 && index < 32 ? reinterpret_cast<tFxStripItem*>(&strips[index]) : nullptr;
    }
    bool IsStripActive(tFxStripItem* strip) override
    {
        const auto* s = reinterpret_cast<tFakeFxStrip*>(strip);
        return s->active || CountEffects(strip) > 0;
    }
    int CountEffects(tFxStripItem* strip) override
    {
        const auto* s = reinterpret_cast<tFakeFxStrip*>(strip);
        return int(
            std::count_if(std::begin(s->slots), std::end(s->slots), [](auto* e) { return e != nullptr; }));
    }
    tFxEffectItem* GetEffect(tFxStripItem* strip, int slot) override
    {
        return slot >= 0 && slot < 4 ? Item(reinterpret_cast<tFakeFxStrip*>(strip)->slots[slot]) : nullptr;
    }
    std::vector<tFxEffectItem*> GetInstrumentEffects(tFxStripItem* strip) override
    {
        std::vector<tFxEffectItem*> out;
        for (tFakeFxEffect* e : reinterpret_cast<tFakeFxStrip*>(strip)->instrumentEffects)
            out.push_back(Item(e));
        return out;
    }
    tFxEffectItem* InsertEffect(tFxStripItem* strip, tFxModuleItem* module, int slot) override
    {
        const auto* m = reinterpret_cast<tFakeFxModule*>(module);
        // Recorded before the checks, so a refused insertion appears in the list as well.
        inserts.push_back({StripIndex(strip), slot, m->type});
        auto* s = reinterpret_cast<tFakeFxStrip*>(strip);
        if (slot < 0 || slot >= 4 || s->slots[slot] != nullptr || refuseInserts)
            return nullptr;
        s->slots[slot] = MakeEffect(m->type, m->name);
        return Item(s->slots[slot]);
    }
    bool RemoveEffect(tFxStripItem* strip, int slot) override
    {
        removals.push_back({StripIndex(strip), slot, 0});
        auto* s = reinterpret_cast<tFakeFxStrip*>(strip);
        if (slot < 0 || slot >= 4 || s->slots[slot] == nullptr)
            return false;
        // Only the slot is cleared. The effect stays in the effects list, so a pointer a panel
        // still holds remains readable.
        s->slots[slot] = nullptr;
        return true;
    }
    int GetOutputRouting(tFxStripItem* strip) override
    {
        return reinterpret_cast<tFakeFxStrip*>(strip)->routing;
    }
    void SetOutputRouting(tFxStripItem* strip, int pair) override
    {
        routings.push_back(pair);
        reinterpret_cast<tFakeFxStrip*>(strip)->routing = pair;
    }
    std::vector<tFxModuleItem*> GetLibraryModules() override
    {
        std::vector<tFxModuleItem*> out;
        // These point into the modules vector, so adding or removing modules invalidates items
        // already handed out.
        for (tFakeFxModule& m : modules)
            out.push_back(reinterpret_cast<tFxModuleItem*>(&m));
        return out;
    }
    std::vector<std::string> GetEffectFolders() override { return folders; }
    uint32_t GetModuleTypeId(tFxModuleItem* module) override
    {
        return reinterpret_cast<tFakeFxModule*>(module)->type;
    }
    std::string GetModuleName(tFxModuleItem* module) override
    {
        return reinterpret_cast<tFakeFxModule*>(module)->name;
    }
    uint32_t GetTypeId(tFxEffectItem* effect) override { return Fake(effect)->type; }
    std::string GetEffectName(tFxEffectItem* effect) override { return Fake(effect)->name; }
    uint8_t* GetParamBlock(tFxEffectItem* effect) override { return Fake(effect)->block.data(); }
    bool IsBypassed(tFxEffectItem* effect) override { return Fake(effect)->bypassed; }
    void SetBypass(tFxEffectItem* effect, bool bypass) override { Fake(effect)->bypassed = bypass; }
    void WaitForRender() override { ++renderWaits; }
    int GetOutputCount() override { return outputs; }
    std::string GetOutputPairName(int firstChannel) override
    {
        // Channels count from 0 but are named from 1: first channel 2 gives "Host 3/4".
        return "Host " + std::to_string(firstChannel + 1) + "/" + std::to_string(firstChannel + 2);
    }

    // ---- IFxHost ----
    HWND GetRackWnd() override { return rackWnd; }
    void ShowEffectEditor(tFxEffectItem* effect) override { shownEditors.push_back(Fake(effect)); }

    bool mixer = true;
    // Makes every insertion fail with null, even into a free slot.
    bool refuseInserts = false;
    int outputs = 8;
    int renderWaits = 0;
    HWND rackWnd = nullptr;
    tFakeFxStrip strips[32];
    std::vector<tFakeFxModule> modules;
    std::vector<std::string> folders;
    std::vector<std::unique_ptr<tFakeFxEffect>> effects;
    std::vector<tFakeFxInsert> inserts;
    std::vector<tFakeFxInsert> removals;
    std::vector<int> routings;
    std::vector<tFakeFxEffect*> shownEditors;
};
