// The classes VXI.dll exports for outside host programs are in the plug-in library, and
// nothing inside the DLL uses some of them (the performance manager and the
// structured-storage file until the editor comes): this function, kept though never
// called, keeps their objects, and with them their exported members, in the link.
#include "plugin/PerformanceMgr.h"
#include "plugin/StgFile.h"

namespace {

__attribute__((used)) void KeepExportedClasses()
{
    CStgFile file;
    CPerformanceMgr manager(nullptr);
}

} // namespace
