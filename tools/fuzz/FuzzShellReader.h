// The RTAS shell's saved chunk: VXI.dpm (beside this program) driven as a host drives
// it, each input restored into a new process by the shell's own chunk routine, then a
// note played through the instrument behind it and the chunk saved again.
#pragma once

#include <memory>

#include "tools/fuzz/FuzzReaders.h"

std::unique_ptr<CFuzzReader> MakeShellChunkReader();
