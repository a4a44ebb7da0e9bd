// The RTAS shell's saved chunk: VXI.dpm (beside this program) driven as a host drives
// it: one instance of the shell per worker takes every input in turn through the
// shell's own chunk routine, as a session restores state after state into the same
// plug-in, then a chord is played through the instrument behind it and the chunk saved
// again. A refused input plays what the input before it left, so a fault found here may
// need the inputs before it to show again.
#pragma once

#include <memory>

#include "tools/fuzz/FuzzReaders.h"

std::unique_ptr<CFuzzReader> MakeShellChunkReader();
