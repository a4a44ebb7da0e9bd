// Files dragged from the shell and dropped on a window. A window takes drops once it
// has accepted them (the shell's DragAcceptFiles on its handle); its map then names the
// handler:
//
//   afx_msg void OnDropFiles(HDROP drop);   // DragQueryFile for the files, DragFinish
//   ...
//   ON_WM_DROPFILES()
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "platform/mfc/MessageMap.h"

#define ON_WM_DROPFILES()                                                                                    \
    AFX_MSG_ENTRY(WM_DROPFILES, self->OnDropFiles(reinterpret_cast<HDROP>(wParam)); return TRUE;)
