// Kernel-streaming filters. CKsFilter is one device opened by its interface path, with
// its friendly name and the pin properties it answers. CKsAudRenFilter is an audio
// render device: it keeps the pins that take audio from the host (with their PCM data
// ranges) and opens the first of them that accepts a wave format.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ks/KsPin.h"
#include "platform/ks/KsRenderPin.h"

class CKsFilter
{
public:
    CKsFilter(const char* path, const char* friendlyName);
    virtual ~CKsFilter();
    CKsFilter(const CKsFilter&) = delete;
    CKsFilter& operator=(const CKsFilter&) = delete;

    // Opens the device for overlapped requests; the failure as an HRESULT.
    HRESULT Open();
    void Close();
    HANDLE GetHandle() const { return m_handle; }
    const std::string& GetPath() const { return m_path; }
    const std::string& GetName() const { return m_name; }

    // The number of pin types.
    HRESULT GetPinCount(ULONG* count) const;
    // A fixed-size pin property.
    HRESULT GetPinProperty(ULONG pinId, ULONG propertyId, void* value, ULONG size) const;
    // A pin property of variable size (a multiple-item list), at most
    // kMaxKsRangeListBytes long.
    HRESULT GetPinPropertyList(ULONG pinId, ULONG propertyId, std::vector<unsigned char>* data) const;

private:
    std::string m_path;
    std::string m_name;
    HANDLE m_handle = nullptr;
};

class CKsAudRenFilter : public CKsFilter, public IKsRenderFilter
{
public:
    using CKsFilter::CKsFilter;
    ~CKsAudRenFilter() override;

    // Reads the device's render pins; pins it cannot describe are left out.
    HRESULT EnumeratePins();
    CKsAudRenPin* GetRenderPin(int index) const;

    const char* GetFriendlyName() const override { return GetName().c_str(); }
    int GetRenderPinCount() const override { return int(m_pins.size()); }
    bool IsFormatSupported(int pin, const WAVEFORMATEX* format) const override;
    void GetMinRange(int pin, int* rate, int* bits) const override;
    IKsRenderPin* CreateRenderPin(const WAVEFORMATEX* format, HRESULT* result) override;
    // The pin stays known to the filter, closed, so that audio can start again.
    void RemovePin(IKsRenderPin* pin) override;

private:
    std::vector<std::unique_ptr<CKsAudRenPin>> m_pins;
};
