// The file system's own word on a name: what Windows makes of it when a file of that
// name is created in a folder. Tests and the fuzz drivers judge name checks with it, so
// that a check is never its own judge.
#pragma once

#include <string>

// Creates a file named `name` in `folder` (an empty folder of the caller's), lists the
// folder and removes what was made: true when exactly one file came to be, named exactly
// `name`. A device name opens the device and makes nothing; "Piano." makes "Piano".
bool IsKeptAsWritten(const std::string& folder, const std::string& name);
