// Preset bundle files (".vxipsets"), read whole and checked as an import reads them; every
// name kept must pass the user name rules, or the input is saved as a fault.
#pragma once

#include <memory>

#include "tools/fuzz/FuzzReaders.h"

std::unique_ptr<CFuzzReader> MakePresetBundleReader();

// The bundle import itself: what a bundle file makes it write into the user presets of a
// product of the worker's own. Every file written lies in that folder or one bank folder
// below it, under a name this driver's own rules call a plain file name, and holds the
// bytes of the preset of that name; nothing appears beside the folder; every preset
// reported written is there. The names of the input's 'INAM' chunks also go to the import
// unread, as a bundle of their own, so that the writer's own guard meets every name.
std::unique_ptr<CFuzzReader> MakeBundleImportReader();
