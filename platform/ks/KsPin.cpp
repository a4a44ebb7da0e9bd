/*
 * Drives one pin of a device from opening to closing. CreatePin turns a wave format into a
 * connection block and has the base class open the pin with it; after that the pin can be reset,
 * stepped through its states and given packets. The handle tells whether the pin is open, and
 * m_state mirrors the last state the device accepted. The same object can be closed and opened
 * again with another format.
 */
#include "platform/ks/KsPin.h"

#include <ks.h>

#include <utility>

#include "platform/ks/KsFilter.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsIoctl.h"

CKsPin::CKsPin(CKsFilter* filter, ULONG pinId) : m_filter(filter), m_pinId(pinId) {}

CKsPin::~CKsPin()
{
    if (m_handle != nullptr)
        CloseHandle(m_handle);
}

HRESULT CKsPin::Instantiate(std::vector<unsigned char>& connect)
{
    // Refusing a second open keeps the existing handle from being overwritten and leaked.
    if (m_handle != nullptr)
        return HRESULT_FROM_WIN32(ERROR_BUSY);
    if (m_filter->GetHandle() == nullptr)
        return E_HANDLE;
    HANDLE handle = nullptr;
    const DWORD error = KsCreatePin(m_filter->GetHandle(), reinterpret_cast<KSPIN_CONNECT*>(connect.data()),
                                    GENERIC_WRITE, &handle);
    // An error of 0 without a usable handle must become a real error code, since
    // HRESULT_FROM_WIN32(0) is S_OK.
    if (error != ERROR_SUCCESS || handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
    m_handle = handle;
    m_state = kKsStateStop;
    return S_OK;
}

HRESULT CKsPin::Reset()
{
    // The order matters: begin puts the pin into reset and end takes it out again. If begin fails,
    // end is not sent.
    for (KSRESET value : {KSRESET_BEGIN, KSRESET_END}) {
        const HRESULT hr =
            KsSyncIoctl(m_handle, IOCTL_KS_RESET_STATE, &value, sizeof(value), nullptr, 0, nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKsPin::SetState(int state)
{
    if (state < kKsStateStop || state > kKsStateRun)
        return E_INVALIDARG;
    // Going from stop (0) to run (3) sends 1, 2, 3; going back sends 2, 1, 0. m_state moves only
    // after an accepted step, so if the step to 3 fails it stays 2 and a retry resumes there.
    // Asking for the current state sends nothing and succeeds, even on a closed pin.
    while (m_state != state) {
        KSSTATE next = KSSTATE(m_state < state ? m_state + 1 : m_state - 1);
        const HRESULT hr = KsProperty(m_handle, kKsPropSetConnection, KSPROPERTY_CONNECTION_STATE,
                                      KSPROPERTY_TYPE_SET, &next, sizeof(next), nullptr);
        if (FAILED(hr))
            return hr;
        m_state = int(next);
    }
    return S_OK;
}

HRESULT CKsPin::WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped)
{
    if (m_handle == nullptr)
        return E_HANDLE;
    // The call does not wait, so header, its data and overlapped must stay alive and untouched
    // until the packet's event is signalled.
    if (DeviceIoControl(m_handle, IOCTL_KS_WRITE_STREAM, nullptr, 0, header, header->Size, nullptr,
                        overlapped))
        return S_OK;
    const DWORD error = GetLastError();
    return error == ERROR_IO_PENDING ? S_OK : HRESULT_FROM_WIN32(error);
}

void CKsPin::ClosePin()
{
    if (m_handle != nullptr)
        CloseHandle(m_handle);
    m_handle = nullptr;
    // A reopened pin starts in stop, so the mirrored state must go back too. Calling this on a
    // closed pin is harmless.
    m_state = kKsStateStop;
}

CKsAudPin::CKsAudPin(CKsFilter* filter, ULONG pinId, std::vector<tKsAudioRange> ranges)
    : CKsPin(filter, pinId), m_ranges(std::move(ranges))
{}

bool CKsAudPin::IsFormatSupported(const WAVEFORMATEX* format) const
{
    return IsFormatInKsRanges(m_ranges, format);
}

void CKsAudPin::GetMinRange(int* rate, int* bits) const
{
    GetKsMinRange(m_ranges, rate, bits);
}

HRESULT CKsAudPin::CreatePin(const WAVEFORMATEX* format)
{
    std::vector<unsigned char> connect;
    if (!BuildKsPinConnect(m_pinId, format, &connect))
        return E_INVALIDARG;
    return Instantiate(connect);
}

bool CKsAudRenPin::IsRenderPin(ULONG dataFlow, ULONG communication)
{
    // Data flow is seen from the filter, so "in" means from the host to the device. The pin must
    // also accept connections, as a sink or as both.
    return dataFlow == KSPIN_DATAFLOW_IN &&
           (communication == KSPIN_COMMUNICATION_SINK || communication == KSPIN_COMMUNICATION_BOTH);
}
