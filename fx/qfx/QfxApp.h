// The effects library's application object: made when the library is loaded and
// destroyed when it is unloaded. The library has no windows of its own, so it answers
// no messages and its start-up only runs the framework's.
#pragma once

#include "platform/mfc/WinApp.h"

class CQFXApp : public CWinApp
{
public:
    CQFXApp();
    BOOL InitInstance() override;
};
