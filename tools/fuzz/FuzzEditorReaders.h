// The editor's readers of outside input, driven directly: what is dropped on the rack
// (the download list, the file-drop list, the instrument list), the UI-state records of
// the plug-in's chunk, and the meter bridge's place read back from the settings. Each
// judges what its reader kept against the input bytes by rules of its own, never with
// the reader's code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/fuzz/FuzzReaders.h"

std::vector<std::string> EditorFuzzReaderNames();
// Null for a name that is not one of these readers. The readers that open the editor in
// VXI.dll (FuzzEditorHosted.h) and those that open real windows of the editor's parts
// (FuzzEditorWindows.h) are made here by name too; they are left out of the names above,
// and so out of a campaign over every reader: they need a display, and each input costs
// a window's open.
std::unique_ptr<CFuzzReader> MakeEditorFuzzReader(const std::string& name);
