// The readers of saved states and imported files that the campaign drives beside the
// first six: SoundFont 2 banks (imported, then played), performance files, user presets,
// saved mixers (with the built-in effects' states in them) and the convolution effect's
// impulse sets, each played through the plug-in with every output sample checked; and
// the readers that only parse (effect program and bank files, rule template
// collections, the content index, data-object tables).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzReaders.h"

std::vector<std::string> StateFuzzReaderNames();
// Null for a name that is not one of them.
std::unique_ptr<CFuzzReader> MakeStateFuzzReader(const std::string& name);
