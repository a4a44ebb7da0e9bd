// Everything of the window layer in one include.
#pragma once

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/StatusBar.h"
#include "platform/mfc/ModuleState.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/WinApp.h"
