// The editor's pop-up menus open at the top-right corner of the control that asks for
// them and answer the chosen item's id, 0 when dismissed (items count from 1).
#pragma once

#include "platform/mfc/Mfc.h"

int TrackPopupAtCorner(HMENU menu, CWnd* at, CWnd* owner);
