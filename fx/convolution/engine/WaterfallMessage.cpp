// The message shown when no variant of the signal routines suits the processor.
#include <windows.h>

#include "fx/convolution/engine/SignalDispatch.h"
#include "utils/MessageBox.h"

void ReportNoSignalVariant()
{
    MessageBeep(MB_ICONERROR);
    ShowMessageBox(" No IPP matching to CPU was found during the Waterfall", "Set IPP library error",
                   MB_OK | MB_ICONERROR);
}
