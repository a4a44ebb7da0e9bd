// The editor window's host of the effects' own editors (view 3, child id 105): a plain
// child window of the class "VexaPluginVPulseWnd" that the open effect's editor is made
// inside. The editor window gives it the open effect's editor height; with no editor
// open it has no height and shows nothing.
#pragma once

#include "platform/mfc/Mfc.h"

class CEffectHostWnd : public CWnd
{
public:
    static constexpr const char* kClassName = "VexaPluginVPulseWnd";
    // What shows where an editor smaller than the window leaves room.
    static constexpr COLORREF kFill = RGB(54, 40, 62);

    BOOL Create(const RECT& rect, CWnd* parent, UINT id);

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};
