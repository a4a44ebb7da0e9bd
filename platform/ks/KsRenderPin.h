// What the host asks of a kernel-streaming audio render device: a filter with a friendly
// name and render pins that can be asked whether they take a wave format and what their
// smallest data range is, and that opens a render pin for a format; the pin is reset,
// put into a state and fed packets by overlapped writes. The device classes implement
// these; tests put a fake behind them.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <ks.h>

// Pin states, as the device defines them.
enum eKsPinState : int
{
    kKsStateStop = 0,
    kKsStateAcquire = 1,
    kKsStatePause = 2,
    kKsStateRun = 3,
};

class IKsRenderPin
{
public:
    virtual ~IKsRenderPin() = default;
    virtual HRESULT Reset() = 0;
    virtual HRESULT SetState(int state) = 0;
    // Starts an asynchronous write of one packet; a write still pending counts as
    // success. The packet's event is signalled when the device hands it back.
    virtual HRESULT WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped) = 0;
    virtual void ClosePin() = 0;
};

class IKsRenderFilter
{
public:
    virtual ~IKsRenderFilter() = default;
    virtual const char* GetFriendlyName() const = 0;
    virtual int GetRenderPinCount() const = 0;
    // Whether render pin `pin` accepts `format`.
    virtual bool IsFormatSupported(int pin, const WAVEFORMATEX* format) const = 0;
    // The lowest rate and bit depth among the pin's PCM data ranges; the given values
    // stay when it has none.
    virtual void GetMinRange(int pin, int* rate, int* bits) const = 0;
    // The first render pin that accepts `format`, opened; null when none does. `result`
    // (when given) gets S_OK, the failure of the last pin that would not open, or
    // HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) when no pin accepts the format.
    virtual IKsRenderPin* CreateRenderPin(const WAVEFORMATEX* format, HRESULT* result) = 0;
    // Forgets a pin after ClosePin.
    virtual void RemovePin(IKsRenderPin* pin) = 0;
};
