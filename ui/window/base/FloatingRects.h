// Where the editor's floating windows may go: each stays inside the editor's rectangle
// while the user moves or sizes it. Plain rectangle arithmetic, apart from the windows.
#pragma once

#include <windows.h>

// The window kept inside its owner's rectangle (screen coordinates): while moved it is
// pushed back inside, keeping its size; while sized the edges being dragged (WMSZ_*)
// stop at the owner's edges.
RECT LoaderKeepInside(const RECT& moving, const RECT& owner);
RECT LoaderClampEdges(UINT edge, const RECT& sizing, const RECT& owner);
