/*
 * Plays the device's side of overlapped writes in memory. The filter lends out its single pin,
 * whose WriteData marks a write pending and queues it; a stop or CompleteOldest later ends it by
 * setting the status and then the event. The filter owns the critical section and the pin borrows
 * it through m_lock, so a pin needs a constructed filter around it before its queue can be used.
 */
#include "tests/host/FakeKsDevice.h"

#include <cstring>

namespace {

// The status of a write the device handed back unplayed.
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;

} // namespace

HRESULT CFakeKsPin::Reset()
{
    ++m_resets;
    return S_OK;
}

HRESULT CFakeKsPin::SetState(int state)
{
    EnterCriticalSection(m_lock);
    m_states.push_back(state);
    // Stopped, the device returns what it still holds, unplayed.
    while (state == kKsStateStop && m_returnOnStop && !m_pending.empty()) {
        // The status goes in before the event is set, because a waiter woken by the event may read
        // it at once.
        m_pending.front().overlapped->Internal = kStatusCancelled;
        SetEvent(m_pending.front().overlapped->hEvent);
        m_pending.pop_front();
    }
    LeaveCriticalSection(m_lock);
    return S_OK;
}

void CFakeKsPin::ClosePin()
{
    EnterCriticalSection(m_lock);
    // The field starts at -1, so 0 means the pin was closed with nothing pending, not that it was
    // never closed.
    m_pendingAtClose = int(m_pending.size());
    m_closed = true;
    LeaveCriticalSection(m_lock);
}

HRESULT CFakeKsPin::WriteData(KSSTREAM_HEADER* header, OVERLAPPED* overlapped)
{
    EnterCriticalSection(m_lock);
    // As the system does when an overlapped write starts.
    ResetEvent(overlapped->hEvent);
    // HasOverlappedIoCompleted reports false for as long as this value stands.
    overlapped->Internal = STATUS_PENDING;
    m_writes.push_back(header->Data);
    m_pending.push_back({header, overlapped});
    LeaveCriticalSection(m_lock);
    return S_OK;
}

bool CFakeKsPin::CompleteOldest()
{
    EnterCriticalSection(m_lock);
    if (m_pending.empty()) {
        LeaveCriticalSection(m_lock);
        return false;
    }
    // Copied, because pop_front destroys the queue's own record.
    const tWrite write = m_pending.front();
    m_pending.pop_front();
    // The bytes are read now, not when they were written, so header and data must stay valid until
    // the packet is handed back.
    const auto* data = static_cast<const unsigned char*>(write.header->Data);
    m_played.insert(m_played.end(), data, data + write.header->DataUsed);
    write.overlapped->Internal = 0;
    SetEvent(write.overlapped->hEvent);
    LeaveCriticalSection(m_lock);
    return true;
}

CFakeKsFilter::CFakeKsFilter()
{
    InitializeCriticalSection(&m_lock);
    m_pin.m_lock = &m_lock;
}

CFakeKsFilter::~CFakeKsFilter()
{
    DeleteCriticalSection(&m_lock);
}

bool CFakeKsFilter::IsFormatSupported(int pin, const WAVEFORMATEX* format) const
{
    if (pin != 0 || format == nullptr)
        return false;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    // A plain WAVEFORMATEX ends before the Samples field, so that is read only under the
    // extensible tag. There 24 valid bits in a 32-bit container count as 24.
    const int bits = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? extensible->Samples.wValidBitsPerSample
                                                                  : format->wBitsPerSample;
    // Recorded before the checks below, so refused formats are listed too, as are those
    // CreateRenderPin asks about.
    m_asked.emplace_back(int(format->nSamplesPerSec), bits);
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && !m_acceptExtensible)
        return false;
    if (format->wFormatTag == WAVE_FORMAT_PCM && !m_acceptPcm)
        return false;
    return int(format->nSamplesPerSec) >= m_lowestRate && bits >= m_lowestBits;
}

void CFakeKsFilter::GetMinRange(int pin, int* rate, int* bits) const
{
    // Without a range the caller's values stay as they were.
    if (pin != 0 || m_minRate == 0)
        return;
    *rate = m_minRate;
    *bits = m_minBits;
}

IKsRenderPin* CFakeKsFilter::CreateRenderPin(const WAVEFORMATEX* format, HRESULT* result)
{
    ++m_createAttempts;
    HRESULT answer = S_OK;
    // A pin already open or a refused format wins over m_openFailure, and an open pin adds no
    // question to m_asked.
    if (m_open || !IsFormatSupported(0, format))
        answer = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    else if (FAILED(m_openFailure))
        answer = m_openFailure;
    if (result)
        *result = answer;
    if (FAILED(answer))
        return nullptr;
    const size_t size =
        format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // A plain format fills just the front of the record, so the rest is cleared of what an earlier
    // extensible one left.
    memset(&m_pin.m_format, 0, sizeof(m_pin.m_format));
    memcpy(&m_pin.m_format, format, size);
    m_pin.DropPending();
    m_open = true;
    return &m_pin;
}

void CFakeKsFilter::RemovePin(IKsRenderPin* pin)
{
    // A pointer to another pin changes neither the open flag nor the count.
    if (pin == &m_pin) {
        m_open = false;
        ++m_removed;
    }
}
