// A device request on a kernel-streaming handle (opened for overlapped use), waited for.
#pragma once

#include <windows.h>

// S_OK, or the failure as an HRESULT; a too-small output gives
// HRESULT_FROM_WIN32(ERROR_MORE_DATA) with the size needed in *returned.
HRESULT KsSyncIoctl(HANDLE handle, DWORD code, void* in, ULONG inSize, void* out, ULONG outSize,
                    ULONG* returned);

// A property request of `set` and `id` (get or set, by `flags`) with `value` as its data.
HRESULT KsProperty(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* value, ULONG size,
                   ULONG* returned);
