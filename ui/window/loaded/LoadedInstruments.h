// What the loaded-instruments window and the bank and patch dialog read and change of
// the engine's instrument list, as one small interface: the window and the dialog's
// logic are written against it, the editor gives them its adapter over the engine
// client (LoadedAdapter.h), and the tests a fake list of their own.
//
// Instruments appear as opaque items (the engine adapter hands out its instrument
// objects, as the rack's interface does, so that a drag from the window names the
// same objects the rack knows). An item may have gone since it was read: every use
// of a kept item is checked with Contains first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tLoadedItem; // never defined: an engine's instrument object seen from the window

class ILoadedInstruments
{
public:
    // False while there is no engine client or instrument list: the window then keeps
    // what it shows.
    virtual bool IsReady() = 0;
    // Every instrument and stack of the list, in list order.
    virtual std::vector<tLoadedItem*> GetAll() = 0;
    virtual bool Contains(tLoadedItem* item) = 0;
    // The instrument's type (kRackItem*: a stack is kRackItemStack).
    virtual int GetType(tLoadedItem* item) = 0;
    virtual std::string GetName(tLoadedItem* item) = 0;
    // The location that bank select and program change find the instrument at.
    virtual int GetBank(tLoadedItem* item) = 0;
    virtual int GetProgram(tLoadedItem* item) = 0;
    // The engine may refuse: the instrument then keeps its numbers.
    virtual void SetBankProgram(tLoadedItem* item, int bank, int program) = 0;
    // The channels of the first port that hold the instrument (a bit each).
    virtual uint16_t GetChannelMask(tLoadedItem* item) = 0;
    // Whether the instrument brought effects of its own.
    virtual bool HasEffects(tLoadedItem* item) = 0;
    // The engine's own handle of the instrument, which outlives a rebuilt object, and
    // the item that holds it now (null when gone).
    virtual const void* GetEngineData(tLoadedItem* item) = 0;
    virtual tLoadedItem* FindByEngineData(const void* data) = 0;
    // Unloads one instrument; false when the engine did not.
    virtual bool Unload(tLoadedItem* item) = 0;
    // Unloads the items the way the toolbar's "Unload all instruments" does.
    virtual void UnloadAll(const std::vector<tLoadedItem*>& items) = 0;
    // The instance context a drag of instruments names as its owner.
    virtual uintptr_t GetInstanceTag() = 0;

protected:
    ~ILoadedInstruments() = default;
};
