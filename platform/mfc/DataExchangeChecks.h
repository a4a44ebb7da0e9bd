// Dialog data exchange of check boxes and the length check of a text field.
#pragma once

#include "platform/mfc/DataExchange.h"

// A check box's state (0 clear, 1 checked, 2 indeterminate) and an int.
void DDX_Check(CDataExchange* pDX, int id, int& value);
// Control `id` takes at most `count` characters: the field is limited as the dialog
// fills it; a longer text when it is read back is told to the user and fails the
// exchange (the dialog stays open with the field focused).
void DDV_MaxChars(CDataExchange* pDX, int id, const CString& value, int count);
