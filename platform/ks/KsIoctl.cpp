/*
 * Sends a control request to an overlapped device handle and blocks until it has finished, turning
 * the outcome into an HRESULT. KsProperty packs a property's set, id and flags into the request
 * and goes through the same path.
 */
#include "platform/ks/KsIoctl.h"

#include <ks.h>

HRESULT KsSyncIoctl(HANDLE handle, DWORD code, void* in, ULONG inSize, void* out, ULONG outSize,
                    ULONG* returned)
{
    ULONG ignored = 0;
    ULONG* done = returned != nullptr ? returned : &ignored;
    *done = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return E_HANDLE;
    OVERLAPPED overlapped = {};
    // Each request has its own manual-reset event, so requests from several threads on one handle
    // do not wake each other.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    DWORD bytes = 0;
    BOOL ok = DeviceIoControl(handle, code, in, inSize, out, outSize, &bytes, &overlapped);
    DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_IO_PENDING) {
        // The wait has no timeout. It must finish before returning, as the driver may still be
        // using the local OVERLAPPED and the caller's buffers.
        ok = GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
        error = ok ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(overlapped.hEvent);
    // Drivers report a too-small buffer with different codes; folding them into one lets callers
    // test for ERROR_MORE_DATA alone.
    if (error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_BUFFER_OVERFLOW)
        error = ERROR_MORE_DATA;
    // A size question answered at once leaves the size in the request's status only.
    if (error == ERROR_MORE_DATA && bytes == 0)
        bytes = DWORD(overlapped.InternalHigh);
    *done = bytes;
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

HRESULT KsProperty(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* value, ULONG size,
                   ULONG* returned)
{
    KSPROPERTY property = {};
    property.Set = set;
    property.Id = id;
    property.Flags = flags;
    return KsSyncIoctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), value, size, returned);
}
