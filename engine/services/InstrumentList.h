// The instruments an engine client sees. Every list holds one of the engine's change
// slots (the per-client change bytes of the instrument ids) from construction to
// destruction, through which it learns that the engine's instruments changed.
#pragma once

#include <cstdint>

class CXSEngine;

class CInstrumentList
{
public:
    explicit CInstrumentList(CXSEngine* client);
    ~CInstrumentList();
    CInstrumentList(const CInstrumentList&) = delete;
    CInstrumentList& operator=(const CInstrumentList&) = delete;

    // The change slot taken from the engine, 128 when none was free.
    uint32_t GetChangeSlot() const { return m_changeSlot; }
    uint32_t GetCount() const { return m_count; }

    // Unloads every instrument (command 0x800C with `flags`); 0 without an engine or
    // with an empty list, else the command's 16-bit result.
    uint16_t UnloadAll(uint32_t flags);

private:
    CXSEngine* m_client;
    uint32_t m_changeSlot;
    uint32_t m_count;
};
