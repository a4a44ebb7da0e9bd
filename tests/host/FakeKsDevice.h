// A stand-in kernel-streaming render device for the render loop's tests: its pins
// accept the formats the test allows, record every state and write, keep each write
// pending until the test hands the packet back, and keep the bytes of every packet
// handed back.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/ks/KsRenderPin.h"

class CFakeKsPin : public IKsRenderPin
{
public:
    HRESULT Reset() override;
    HRESULT SetState(int state) override;
    HRESULT WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) override;
    void ClosePin() override;

    // Hands the oldest pending packet back (its bytes kept); false when none is pending.
    bool CompleteOldest();
    // Forgets writes still pending when the pin is opened again.
    void DropPending() { m_pending.clear(); }
    int Pending() const { return int(m_pending.size()); }

    CRITICAL_SECTION* m_lock = nullptr;
    WAVEFORMATEXTENSIBLE m_format = {};
    int m_resets = 0;
    std::vector<int> m_states;
    std::vector<const void*> m_writes; // data pointer of every write, in order
    std::vector<unsigned char> m_played;
    bool m_closed = false;
    // Writes still pending when the pin was closed.
    int m_pendingAtClose = -1;
    // Whether stopping hands every pending write back at once, as a device does (else
    // the test hands them back).
    bool m_returnOnStop = true;

private:
    struct tWrite
    {
        KSSTREAM_HEADER* header;
        OVERLAPPED* overlapped;
    };
    std::deque<tWrite> m_pending;
};

class CFakeKsFilter : public IKsRenderFilter
{
public:
    CFakeKsFilter();
    ~CFakeKsFilter() override;
    CFakeKsFilter(const CFakeKsFilter&) = delete;
    CFakeKsFilter& operator=(const CFakeKsFilter&) = delete;

    const char* GetFriendlyName() const override { return m_name.c_str(); }
    int GetRenderPinCount() const override { return 1; }
    bool IsFormatSupported(int pin, const WAVEFORMATEX* format) const override;
    void GetMinRange(int pin, int* rate, int* bits) const override;
    IKsRenderPin* CreateRenderPin(const WAVEFORMATEX* format, HRESULT* result) override;
    void RemovePin(IKsRenderPin* pin) override;

    std::string m_name = "Fake Render Device";
    // What the pin accepts.
    bool m_acceptExtensible = true;
    bool m_acceptPcm = true;
    int m_minRate = 0; // 0: no data range
    int m_minBits = 0;
    int m_lowestRate = 0; // formats below these are refused
    int m_lowestBits = 0;
    // A failure the device answers when a pin that takes the format is opened.
    HRESULT m_openFailure = S_OK;

    // What happened.
    mutable std::vector<std::pair<int, int>> m_asked; // rate and bits of each question
    int m_createAttempts = 0;
    int m_removed = 0;
    CFakeKsPin m_pin;
    bool m_open = false;
    CRITICAL_SECTION m_lock;
};
