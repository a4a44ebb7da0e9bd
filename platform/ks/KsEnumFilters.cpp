/*
 * Builds the list of usable render devices from the Windows setup API. EnumFilters walks the
 * present interfaces of one category, drops those lacking an enabled alias in any other requested
 * category, and turns the rest into opened filters. Path and name are read first because the
 * filter is constructed from them; it must then be opened before its pins can be queried. The list
 * owns the filters, so a pointer from GetFilter is good only until the next EnumFilters call or
 * the list's destruction.
 */
#include "platform/ks/KsEnumFilters.h"

#include <setupapi.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest interface path and friendly name read.
constexpr DWORD kMostPathBytes = 4096;
constexpr DWORD kMostNameBytes = 256;

bool HasEnabledAlias(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, const GUID& alias)
{
    SP_DEVICE_INTERFACE_DATA aliasData = {};
    aliasData.cbSize = sizeof(aliasData);
    if (!SetupDiGetDeviceInterfaceAlias(set, data, &alias, &aliasData))
        return false;
    // An alias can be registered yet switched off or removed, so its existence alone is not
    // enough.
    return (aliasData.Flags & SPINT_ACTIVE) != 0 && (aliasData.Flags & SPINT_REMOVED) == 0;
}

std::string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data)
{
    DWORD needed = 0;
    // This call is expected to fail; it is made only to learn the size. If it fails for another
    // reason, needed stays 0 and the check below rejects it.
    SetupDiGetDeviceInterfaceDetailA(set, data, nullptr, 0, &needed, nullptr);
    if (needed <= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || needed > kMostPathBytes)
        return std::string();
    std::vector<unsigned char> buffer(needed, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The API wants the size of the fixed structure here, not of the whole buffer, and fails
    // otherwise.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, data, detail, needed, nullptr, nullptr))
        return std::string();
    const size_t offset = size_t(detail->DevicePath - reinterpret_cast<char*>(buffer.data()));
    return std::string(detail->DevicePath, strnlen(detail->DevicePath, needed - offset));
}

// The name the device shows to people, from the interface's own key; the path when it
// has none.
std::string FriendlyName(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, const std::string& path)
{
    HKEY key = SetupDiOpenDeviceInterfaceRegKey(set, data, 0, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return path;
    char name[kMostNameBytes] = {};
    DWORD type = 0;
    // One byte is held back because registry strings may be stored without a terminator; the
    // zeroed last byte then ends the name. A value longer than 255 bytes fails the query and the
    // path is used.
    DWORD size = sizeof(name) - 1;
    const LONG result =
        RegQueryValueExA(key, "FriendlyName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || name[0] == 0)
        return path;
    return std::string(name, strnlen(name, sizeof(name)));
}

} // namespace

HRESULT CKsEnumFilters::EnumFilters(const GUID& category, const GUID* aliases, int aliasCount)
{
    // Cleared before the query, so a failed call leaves an empty list and not the previous
    // devices.
    m_filters.clear();
    HDEVINFO set = SetupDiGetClassDevsA(&category, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &category, index, &data))
            break;
        bool wanted = true;
        // Stops at the first missing alias. With an aliasCount of 0 every interface of the
        // category is wanted.
        for (int a = 0; a < aliasCount && wanted; ++a)
            wanted = HasEnabledAlias(set, &data, aliases[a]);
        if (!wanted)
            continue;
        const std::string path = InterfacePath(set, &data);
        if (path.empty())
            continue;
        auto filter = std::make_unique<CKsAudRenFilter>(path.c_str(), FriendlyName(set, &data, path).c_str());
        if (FAILED(filter->Open()))
            continue;
        // The result is not checked: a device whose pin count cannot be read stays in the list
        // with no render pins.
        filter->EnumeratePins();
        m_filters.push_back(std::move(filter));
    }
    SetupDiDestroyDeviceInfoList(set);
    return S_OK;
}

CKsAudRenFilter* CKsEnumFilters::GetFilter(int index) const
{
    return index >= 0 && index < int(m_filters.size()) ? m_filters[size_t(index)].get() : nullptr;
}
