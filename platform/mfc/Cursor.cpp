/*
 * Loads a numbered cursor from the resource module.
 */
#include "platform/mfc/Cursor.h"

#include "platform/mfc/ModuleState.h"

HCURSOR AfxLoadCursor(UINT id)
{
    HINSTANCE resources = AfxGetResourceHandle();
    // With a null instance LoadCursor would search the system's predefined cursors.
    if (resources == nullptr)
        return nullptr;
    return ::LoadCursor(resources, MAKEINTRESOURCE(id));
}
