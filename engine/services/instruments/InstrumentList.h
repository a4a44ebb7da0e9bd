// The instruments an engine client sees: one CLXInstrument per engine instrument and
// per stack, kept in step with the engine. The list holds one of the engine's change
// slots (the per-client change bytes of the instrument ids) from construction to
// destruction; the engine marks it when instruments come or go (bit 0) or stacks or
// instrument data change (bit 1), and every lookup synchronises first.
#pragma once

#include <cstdint>
#include <vector>

class CXSEngine;
class CLXInstrument;

class CInstrumentList
{
public:
    explicit CInstrumentList(CXSEngine* client);
    ~CInstrumentList();
    CInstrumentList(const CInstrumentList&) = delete;
    CInstrumentList& operator=(const CInstrumentList&) = delete;

    // The change slot taken from the engine, 128 when none was free.
    uint32_t GetChangeSlot() const { return m_changeSlot; }
    uint32_t GetCount();

    void Refresh();
    CLXInstrument* GetFirst();
    CLXInstrument* GetNext();
    CLXInstrument* FindByEngineData(const void* handle);
    CLXInstrument* FindByGuid(const uint8_t* id);
    bool Contains(const CLXInstrument* object);
    CLXInstrument* GetChannelInstrument(int port, int channel);
    CLXInstrument* FindStackMemberByGuid(int port, int channel, const uint8_t* id);
    CLXInstrument* FindStackMemberByHandle(int port, int channel, const void* handle);
    // The object of `handle` as the list holds it now, without synchronising (used while
    // a synchronisation builds stack member lists).
    CLXInstrument* FindLoaded(const void* handle) const;

    // True when the engine unloaded the instrument; false for a stack.
    bool UnloadInstrument(CLXInstrument* object);
    // Unloads every instrument (command 0x800C with `flags`); 0 without an engine or
    // with an empty list, else the command's 16-bit result.
    uint16_t UnloadAll(uint32_t flags);
    // The plug-in manager removes the effects each member of the instrument has on the
    // port and channel (-1, -1: all) and no longer shares with another instrument.
    void RemoveEffectsOf(CLXInstrument* instrument, int port, int channel);
    void ReleaseChannelEffects(int port, int channel, CLXInstrument* oldInstrument,
                               CLXInstrument* newInstrument);
    // Applies a stored stack state to the stacks it fits; `masks` holds 8 channel masks.
    int ApplyStackState(const uint8_t* buffer, uint32_t size, const uint16_t* masks);

private:
    CXSEngine* m_client;
    size_t m_position;
    std::vector<CLXInstrument*> m_objects;
    uint32_t m_changeSlot;
};
