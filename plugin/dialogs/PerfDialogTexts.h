// What the performance file dialog shows and stores, apart from its windows: the
// summary of a load configuration, the version and date of a performance file, the
// configuration a save takes from the dialog's choices, and the list of recent folders
// kept in the user's settings.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"

// Everything of the workspace is saved.
constexpr uint32_t kPerfMaskEverything = 0xFFFFFFFFu;

// "Instruments [...];", "Midi Mixer; ", "ZEZ Azavazo Mixer; ", "UI Framework" for the
// components the configuration includes, in that order.
std::string BuildConfigText(const tPerfConfiguration& config);
// "Full Workspace is saved into performance", or "Partial Workspace : " and the summary.
std::string BuildComponentsText(const tPerfConfiguration& config);
// "v3.0.7" for 0x30007.
std::string FormatPerfVersion(uint32_t version);
// "v2.1" of the upper and lower halves of an instrument file's version word.
std::string FormatVxaVersion(uint32_t version);
// "Monday, March 02, 2026" from the stored fields as they are; empty when the year is
// before 1900 or a field is out of its range.
std::string FormatPerfDate(const SYSTEMTIME& time);

// The configuration a save stores. `fileType` is the text of the chosen file type: one
// without "xsp" saves instruments only; otherwise the box "Save as default performance"
// gives bUseAsDefault and choosing the entire environment saves every component.
tPerfConfiguration SaveConfiguration(const tPerfConfiguration& current, const std::string& fileType,
                                     bool saveEntire, bool useAsDefault);

// The recent folders the dialog offers: the initial folder when it exists, then the
// stored folders that are not empty (each once, compared ignoring case); when none is
// left, the instrument folder of the settings or else the current folder.
std::vector<std::string> ReadRecentFolders(const char* initialFolder);
// Stores the chosen file's folder first, then the other entries in order (each once,
// compared ignoring case).
void WriteRecentFolders(const std::string& chosenPath, const std::vector<std::string>& entries);
// The folder of a path (up to its last backslash), or an empty text.
std::string FolderOfPath(const std::string& path);
