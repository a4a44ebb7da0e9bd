/*
 * Moves a check box's state between control and member, and bounds a text field with an input
 * limit on load and a length check on save. Both start with PrepareCtrl, which answers null once
 * the exchange has failed.
 */
#include "platform/mfc/DataExchangeChecks.h"

#include <windows.h>

#include <cstdio>

#include "utils/MessageBox.h"

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    HWND box = pDX->PrepareCtrl(id);
    if (box == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = int(::SendMessage(box, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(box, BM_SETCHECK, WPARAM(value), 0);
}

void DDV_MaxChars(CDataExchange* pDX, int id, const CString& value, int count)
{
    HWND field = pDX->PrepareCtrl(id);
    if (field == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate) {
        ::SendMessage(field, EM_LIMITTEXT, WPARAM(count), 0);
        return;
    }
    // EM_LIMITTEXT restrains typing, not text set by the program, so the length is checked here
    // too; exactly count characters pass.
    if (value.GetLength() <= count)
        return;
    char text[64];
    snprintf(text, sizeof text, "Enter no more than %d characters.", count);
    ShowMessageBox(text, "", MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}
