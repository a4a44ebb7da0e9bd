// The list of kernel-streaming audio render devices: the present device interfaces of
// one category that also have an enabled alias in each of the other categories given,
// each opened as a render filter with its render pins read.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "platform/ks/KsFilter.h"

class CKsEnumFilters
{
public:
    // Rebuilds the list. Devices that cannot be opened are left out. S_OK also when no
    // device exists; the failure of the device query as an HRESULT.
    HRESULT EnumFilters(const GUID& category, const GUID* aliases, int aliasCount);

    int GetCount() const { return int(m_filters.size()); }
    CKsAudRenFilter* GetFilter(int index) const;

private:
    std::vector<std::unique_ptr<CKsAudRenFilter>> m_filters;
};
