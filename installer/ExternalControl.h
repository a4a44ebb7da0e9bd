// The call that asks the convolution manager library "VPulseMgr.dll" to add the
// convolution effect to the known host programs.
//
// The installer names the library's folder, but an elevated installer must not load a
// library from wherever a caller points: the library is loaded by full path from the
// folder that the machine-wide registry records for the convolution effect, and only
// when the caller's folder is that folder. The library's own dependencies are looked up
// beside it, not in the current directory.
#pragma once

#include <windows.h>

// The machine-wide record of the convolution effect's folder (HKEY_LOCAL_MACHINE).
extern const char kExternalControlKey[];
extern const char kExternalControlValue[];
extern const char kExternalControlLibrary[];
extern const char kExternalControlEntry[];

// The library's entry: (0, the calling library's module handle, command text, 5); what it
// answers is not used.
typedef int(__stdcall* ExternalControlProc)(int, HMODULE, const char*, int);

class CExternalControl
{
public:
    // Nothing for a null or empty folder (0). Otherwise 0 when the entry was called;
    // ERROR_FILE_NOT_FOUND when the machine records no folder, ERROR_INVALID_PARAMETER
    // when the recorded folder is not a full path or is not the caller's folder,
    // ERROR_MOD_NOT_FOUND / ERROR_PROC_NOT_FOUND when the library or its entry is missing.
    static LONG AddToHosts(const char* folder, HMODULE self);
};
