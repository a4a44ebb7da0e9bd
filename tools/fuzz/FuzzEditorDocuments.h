// The editor's UI-state records as performance files and presets carry them, loaded as
// the product loads them into the plug-in's editor (this program's own instance of the
// plug-in, its editor opened on a frame of the driver's as a host opens it; these readers
// need a display): a performance file whose UI part is the input, opened through the
// editor's load ("performance-ui"); a preset whose UI part is the input, imported from its
// file with the editor open ("preset-ui") and with the editor closed, the editor opened
// after it ("preset-ui-closed"). They judge by what the user meets: at most one box per
// load, none when the editor opens again, what the editor keeps within its ranges and
// its chosen instrument one that is loaded, and its own records taken back without a
// word.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzReaders.h"

std::vector<std::string> DocumentFuzzReaderNames();
// Null for a name that is not one of these readers.
std::unique_ptr<CFuzzReader> MakeDocumentFuzzReader(const std::string& name);
