// An instrument list of the loaded-instruments tests' own: instruments with a name, a
// type, a location, channels of the first port and effects, in list order; a refusing
// engine for chosen instruments; and a record of every change and unload.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/window/loaded/LoadedInstruments.h"
#include "ui/window/rack/RackEngine.h"

// Stands in for the engine's instrument list so that window logic can be tested without an engine.
// Each instrument is a plain record owned by the fake list, and its address, cast to tLoadedItem*,
// is the handle the tested code passes around. The interface methods cast the handle back and read
// or write the record, so a test can set fields directly and check them after a call. Removed
// records are parked, not freed, so old handles stay readable while Contains denies them.
struct tFakeLoaded
{
    std::string name;
    int type = kRackItemFile;
    int bank = 0;
    int program = 0;
    // One bit per channel, bit 0 being channel 1: 0x0203 means channels 1, 2 and 10.
    uint16_t channels = 0;
    bool effects = false;
    bool refusesLocation = false; // the engine keeps its numbers
};

inline tLoadedItem* LoadedItemOf(tFakeLoaded* instrument)
{
    return reinterpret_cast<tLoadedItem*>(instrument);
}
inline tFakeLoaded* FakeLoadedOf(tLoadedItem* item)
{
    return reinterpret_cast<tFakeLoaded*>(item);
}

// The accessors dereference the handle without a check, so a subclass with made-up handles must
// override each accessor its test reaches.
class CFakeLoadedList : public ILoadedInstruments
{
public:
    virtual ~CFakeLoadedList() = default;

    // The returned pointer stays valid as the list grows, because the vector moves only the owning
    // pointers. Shared names or locations are accepted, which the conflict tests need.
    tFakeLoaded* Add(const std::string& name, int bank = 0, int program = 0, uint16_t channels = 0,
                     int type = kRackItemFile)
    {
        auto made = std::make_unique<tFakeLoaded>();
        made->name = name;
        made->bank = bank;
        made->program = program;
        made->channels = channels;
        made->type = type;
        list.push_back(std::move(made));
        return list.back().get();
    }
    void Remove(tFakeLoaded* instrument)
    {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == instrument) {
                gone.push_back(std::move(*it)); // kept, so its address is not reused
                list.erase(it);
                return;
            }
        }
    }
    // With duplicate names the first in list order wins; a removed instrument gives null.
    tFakeLoaded* Find(const std::string& name) const
    {
        for (const auto& i : list) {
            if (i->name == name)
                return i.get();
        }
        return nullptr;
    }
    // Keeps the caller's order and does not check membership, so a test can pass handles of
    // removed instruments.
    std::vector<tLoadedItem*> Items(const std::vector<tFakeLoaded*>& instruments) const
    {
        std::vector<tLoadedItem*> items;
        for (tFakeLoaded* i : instruments)
            items.push_back(LoadedItemOf(i));
        return items;
    }

    // ---- ILoadedInstruments ----
    bool IsReady() override { return ready; }
    std::vector<tLoadedItem*> GetAll() override
    {
        std::vector<tLoadedItem*> items;
        for (const auto& i : list)
            items.push_back(LoadedItemOf(i.get()));
        return items;
    }
    // Compares addresses only, so an unknown or null handle is never dereferenced.
    bool Contains(tLoadedItem* item) override
    {
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& i) { return LoadedItemOf(i.get()) == item; });
    }
    int GetType(tLoadedItem* item) override { return FakeLoadedOf(item)->type; }
    std::string GetName(tLoadedItem* item) override { return FakeLoadedOf(item)->name; }
    int GetBank(tLoadedItem* item) override { return FakeLoadedOf(item)->bank; }
    int GetProgram(tLoadedItem* item) override { return FakeLoadedOf(item)->program; }
    void SetBankProgram(tLoadedItem* item, int bank, int program) override
    {
        // Counted before the refusal check, so a refused call shows up here too.
        ++locationCalls;
        tFakeLoaded* i = FakeLoadedOf(item);
        if (i->refusesLocation)
            return;
        i->bank = bank;
        i->program = program;
    }
    uint16_t GetChannelMask(tLoadedItem* item) override { return FakeLoadedOf(item)->channels; }
    bool HasEffects(tLoadedItem* item) override { return FakeLoadedOf(item)->effects; }
    const void* GetEngineData(tLoadedItem* item) override { return item; }
    tLoadedItem* FindByEngineData(const void* data) override
    {
        auto* item = static_cast<tLoadedItem*>(const_cast<void*>(data));
        return Contains(item) ? item : nullptr;
    }
    bool Unload(tLoadedItem* item) override
    {
        // Only the instrument asked for is recorded; those taken along vanish from the list
        // without an entry.
        unloaded.push_back(FakeLoadedOf(item)->name);
        Remove(FakeLoadedOf(item));
        // An instrument the engine unloads with this one (a stack whose last members go).
        for (const auto& [first, alsoGoes] : takesAlong) {
            // Uses Remove, not Unload, so the effect goes one step: with pairs A-B and B-C,
            // unloading A leaves C.
            if (first == FakeLoadedOf(item))
                Remove(alsoGoes);
        }
        return true;
    }
    void UnloadAll(const std::vector<tLoadedItem*>& items) override
    {
        ++unloadAllCalls;
        for (tLoadedItem* item : items)
            Unload(item);
    }
    uintptr_t GetInstanceTag() override { return 0x5EED; }

    std::vector<std::unique_ptr<tFakeLoaded>> list;
    std::vector<std::unique_ptr<tFakeLoaded>> gone;
    std::vector<std::string> unloaded;
    // First is the instrument unloaded, second the one that goes with it.
    std::vector<std::pair<tFakeLoaded*, tFakeLoaded*>> takesAlong;
    int unloadAllCalls = 0;
    int locationCalls = 0;
    bool ready = true;
};
