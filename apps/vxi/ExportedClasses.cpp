// The classes and functions that VXI.dll and QFX.dll export for outside host programs
// live in the static libraries, and nothing inside a DLL uses some of them (the
// performance manager and the structured-storage file until the editor comes, the string
// class and the convolution effect's calls and impulse-set utilities in the effects
// library): a DLL built with this file keeps their objects, and with them their exported
// members, in its link.
#include "fx/convolution/engine/VPulseInterface.h"
#include "fx/convolution/files/UtilsFIOIIS.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/StgFile.h"
#include "utils/TString.h"

namespace {

// Kept though never called.
__attribute__((used)) void KeepExportedClasses()
{
    CStgFile file;
    CPerformanceMgr manager(nullptr);
}

[[gnu::used]] const char* (_tstring::*const s_stringClassExports)() = &_tstring::GetString;

[[gnu::used]] void* (*const s_convolutionGetExport)(void*, QFXHostCallback) = &QFXGetInterface;
[[gnu::used]] void (*const s_convolutionReleaseExport)(void*) = &QFXReleaseInterface;
[[gnu::used]] auto const s_iisUtilityExports = &CUtilsFIOIIS::LoadFromIISFile;
[[gnu::used]] auto const s_vxaUtilityExports = &CUtilsFIOVXAIIS::VxaAccess_OpenFile;

} // namespace
