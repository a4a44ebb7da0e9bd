// Pins of a kernel-streaming filter. CKsPin is an opened pin: it is reset, put into a
// state one step at a time and fed packets by overlapped writes. CKsAudPin knows the
// audio PCM data ranges the pin reports: whether it takes a wave format, its smallest
// range, and opening it with a format. CKsAudRenPin is a pin the host writes audio into.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <vector>

#include "platform/ks/KsDataRanges.h"
#include "platform/ks/KsRenderPin.h"

class CKsFilter;

class CKsPin : public IKsRenderPin
{
public:
    CKsPin(CKsFilter* filter, ULONG pinId);
    ~CKsPin() override;
    CKsPin(const CKsPin&) = delete;
    CKsPin& operator=(const CKsPin&) = delete;

    ULONG GetPinId() const { return m_pinId; }
    bool IsOpen() const { return m_handle != nullptr; }
    int GetState() const { return m_state; }

    HRESULT Reset() override;
    // Passes through every state between the current one and `state`, as the device
    // takes them only one step at a time.
    HRESULT SetState(int state) override;
    HRESULT WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) override;
    void ClosePin() override;

protected:
    // Opens the pin with a connection block; the failure as an HRESULT.
    HRESULT Instantiate(std::vector<unsigned char>& connect);

    CKsFilter* m_filter;
    ULONG m_pinId;
    HANDLE m_handle = nullptr;
    int m_state = kKsStateStop;
};

class CKsAudPin : public CKsPin
{
public:
    CKsAudPin(CKsFilter* filter, ULONG pinId, std::vector<tKsAudioRange> ranges);

    const std::vector<tKsAudioRange>& GetRanges() const { return m_ranges; }
    bool IsFormatSupported(const WAVEFORMATEX* format) const;
    void GetMinRange(int* rate, int* bits) const;
    // Opens the pin for `format`.
    HRESULT CreatePin(const WAVEFORMATEX* format);

private:
    std::vector<tKsAudioRange> m_ranges;
};

class CKsAudRenPin : public CKsAudPin
{
public:
    using CKsAudPin::CKsAudPin;

    // Whether a pin with this data flow and communication takes audio from the host.
    static bool IsRenderPin(ULONG dataFlow, ULONG communication);
};
