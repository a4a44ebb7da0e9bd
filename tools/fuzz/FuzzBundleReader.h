// Preset bundle files (".vxipsets"), read whole and checked as an import reads them; every
// name kept must pass the user name rules, or the input is saved as a fault.
#pragma once

#include <memory>

#include "tools/fuzz/FuzzReaders.h"

std::unique_ptr<CFuzzReader> MakePresetBundleReader();
