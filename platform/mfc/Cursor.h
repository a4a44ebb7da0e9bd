// Mouse cursors of the module resource context: a binary's controls take their cursors
// from the binary's own resources (AfxGetResourceHandle), never from the host's.
#pragma once

#include <windows.h>

// The cursor resource with this number, or null when the resource module has none.
// Cursors loaded this way are shared and never destroyed.
HCURSOR AfxLoadCursor(UINT id);
