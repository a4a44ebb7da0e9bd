/*
 * Opens a kernel-streaming device and finds out which of its pins can play audio. The base class
 * owns the device handle and sends the pin property requests through it; the render filter uses
 * those requests to build its pin objects, then picks one for a given wave format. Open has to
 * succeed before EnumeratePins, and EnumeratePins before a pin can be created. The pins keep a
 * pointer back to the filter and use its handle when they are opened.
 */
#include "platform/ks/KsFilter.h"

#include <ks.h>

#include "platform/ks/KsGuids.h"
#include "platform/ks/KsIoctl.h"

namespace {

// More pin types than any audio device has; a larger count is not believed.
constexpr ULONG kMostPinTypes = 256;

KSP_PIN PinProperty(ULONG pinId, ULONG propertyId)
{
    KSP_PIN property = {};
    property.Property.Set = kKsPropSetPin;
    property.Property.Id = propertyId;
    property.Property.Flags = KSPROPERTY_TYPE_GET;
    property.PinId = pinId;
    return property;
}

} // namespace

CKsFilter::CKsFilter(const char* path, const char* friendlyName)
    : m_path(path != nullptr ? path : ""), m_name(friendlyName != nullptr ? friendlyName : "")
{}

CKsFilter::~CKsFilter()
{
    Close();
}

HRESULT CKsFilter::Open()
{
    // Reopening first releases the old handle, which would otherwise leak when m_handle is
    // overwritten.
    Close();
    // Share mode 0 asks for exclusive use, so opening fails while the device is open elsewhere.
    // The overlapped flag is needed because KsSyncIoctl passes an OVERLAPPED with each request.
    HANDLE handle = CreateFileA(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    // CreateFileA signals failure with INVALID_HANDLE_VALUE, while this class uses null for
    // closed. Returning before the assignment keeps m_handle either null or valid.
    if (handle == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    m_handle = handle;
    return S_OK;
}

void CKsFilter::Close()
{
    if (m_handle != nullptr)
        CloseHandle(m_handle);
    m_handle = nullptr;
}

HRESULT CKsFilter::GetPinCount(ULONG* count) const
{
    *count = 0;
    ULONG returned = 0;
    const HRESULT hr = KsProperty(m_handle, kKsPropSetPin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, count,
                                  sizeof(*count), &returned);
    if (SUCCEEDED(hr) && returned != sizeof(*count))
        return E_FAIL;
    return hr;
}

HRESULT CKsFilter::GetPinProperty(ULONG pinId, ULONG propertyId, void* value, ULONG size) const
{
    KSP_PIN property = PinProperty(pinId, propertyId);
    ULONG returned = 0;
    const HRESULT hr =
        KsSyncIoctl(m_handle, IOCTL_KS_PROPERTY, &property, sizeof(property), value, size, &returned);
    // A short answer would leave part of value unwritten, so only an exact size counts as success.
    if (SUCCEEDED(hr) && returned != size)
        return E_FAIL;
    return hr;
}

HRESULT CKsFilter::GetPinPropertyList(ULONG pinId, ULONG propertyId, std::vector<unsigned char>* data) const
{
    data->clear();
    KSP_PIN property = PinProperty(pinId, propertyId);
    // First the size the list needs, then the list.
    ULONG needed = 0;
    HRESULT hr = KsSyncIoctl(m_handle, IOCTL_KS_PROPERTY, &property, sizeof(property), nullptr, 0, &needed);
    // ERROR_MORE_DATA is the normal answer to a size question and carries the size in needed;
    // other failures end here.
    if (FAILED(hr) && hr != HRESULT_FROM_WIN32(ERROR_MORE_DATA))
        return hr;
    // The list must at least hold its KSMULTIPLE_ITEM header, and the upper limit keeps a wrong
    // size from causing a huge allocation.
    if (needed < sizeof(KSMULTIPLE_ITEM) || needed > kMaxKsRangeListBytes)
        return E_FAIL;
    data->resize(needed);
    ULONG returned = 0;
    hr = KsSyncIoctl(m_handle, IOCTL_KS_PROPERTY, &property, sizeof(property), data->data(), needed,
                     &returned);
    if (FAILED(hr)) {
        data->clear();
        return hr;
    }
    // Cut to the bytes really delivered, so the parser does not read the zero fill behind them as
    // list entries.
    data->resize(returned < needed ? returned : needed);
    return S_OK;
}

CKsAudRenFilter::~CKsAudRenFilter()
{
    // The pins close before the filter's handle goes.
    m_pins.clear();
}

HRESULT CKsAudRenFilter::EnumeratePins()
{
    // Destroys the earlier pin objects, open ones included; pointers handed out by GetRenderPin or
    // CreateRenderPin dangle after this.
    m_pins.clear();
    ULONG count = 0;
    const HRESULT hr = GetPinCount(&count);
    if (FAILED(hr))
        return hr;
    // A reported count of 300 is cut to 256, so ids 0 to 255 are asked.
    if (count > kMostPinTypes)
        count = kMostPinTypes;
    for (ULONG id = 0; id < count; ++id) {
        ULONG dataFlow = 0;
        ULONG communication = 0;
        if (FAILED(GetPinProperty(id, KSPROPERTY_PIN_DATAFLOW, &dataFlow, sizeof(dataFlow))) ||
            FAILED(GetPinProperty(id, KSPROPERTY_PIN_COMMUNICATION, &communication, sizeof(communication))) ||
            !CKsAudRenPin::IsRenderPin(dataFlow, communication))
            continue;
        std::vector<unsigned char> list;
        std::vector<tKsAudioRange> ranges;
        if (FAILED(GetPinPropertyList(id, KSPROPERTY_PIN_DATARANGES, &list)) ||
            !ParseKsAudioRanges(list.data(), list.size(), &ranges) || ranges.empty())
            continue;
        // The position in m_pins is not the device's pin id. If only ids 0 and 2 qualify, index 1
        // means pin id 2. The public methods taking an int pin use the index.
        m_pins.push_back(std::make_unique<CKsAudRenPin>(this, id, std::move(ranges)));
    }
    return S_OK;
}

CKsAudRenPin* CKsAudRenFilter::GetRenderPin(int index) const
{
    return index >= 0 && index < int(m_pins.size()) ? m_pins[size_t(index)].get() : nullptr;
}

bool CKsAudRenFilter::IsFormatSupported(int pin, const WAVEFORMATEX* format) const
{
    const CKsAudRenPin* p = GetRenderPin(pin);
    return p != nullptr && p->IsFormatSupported(format);
}

void CKsAudRenFilter::GetMinRange(int pin, int* rate, int* bits) const
{
    const CKsAudRenPin* p = GetRenderPin(pin);
    if (p != nullptr)
        p->GetMinRange(rate, bits);
}

IKsRenderPin* CKsAudRenFilter::CreateRenderPin(const WAVEFORMATEX* format, HRESULT* result)
{
    HRESULT last = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    for (const std::unique_ptr<CKsAudRenPin>& pin : m_pins) {
        // An open pin is passed over, so a second call can open another pin of the same device. If
        // all matching pins are open already, the result is ERROR_NOT_SUPPORTED as an HRESULT.
        if (pin->IsOpen() || !pin->IsFormatSupported(format))
            continue;
        // A failure here does not end the search: a later pin may still open, and last keeps the
        // most recent error for the caller.
        last = pin->CreatePin(format);
        if (SUCCEEDED(last)) {
            if (result)
                *result = S_OK;
            return pin.get();
        }
    }
    if (result)
        *result = last;
    return nullptr;
}

void CKsAudRenFilter::RemovePin(IKsRenderPin* pin)
{
    for (const std::unique_ptr<CKsAudRenPin>& p : m_pins) {
        // The pointer is only compared, never followed, so null or a pin of another filter changes
        // nothing.
        if (p.get() == pin)
            p->ClosePin();
    }
}
