// A status bar on the system's status control: a row of panes, each with an indicator
// id, a width and a style. The panes are the control's parts; a pane of style stretch
// takes what the fixed panes leave of the bar's width. The frame and idle-update
// machinery of a full application is not here: the owner places the bar and draws into
// its panes itself.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "platform/mfc/Wnd.h"

// The standard ids: the status bar's window id and the "NUM" indicator.
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT ID_INDICATOR_NUM = 0xE702;

// Pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = SBT_NOBORDERS; // 0x0100
constexpr UINT SBPS_POPOUT = SBT_POPOUT;       // 0x0200
constexpr UINT SBPS_DISABLED = 0x04000000;     // the bar draws no text of its own there
constexpr UINT SBPS_STRETCH = 0x08000000;      // the pane takes the width left over

class CStatusBar : public CWnd
{
public:
    static constexpr int kMaxPanes = 32;

    // A child status bar along the bottom of `parent`.
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CCS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);

    // Sets the panes: one per id (null ids: all 0), each of style normal and the width
    // of a small pane until SetPaneInfo says otherwise.
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const { return m_count; }
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    UINT GetItemID(int index) const;
    // The pane's rectangle in the bar's client coordinates (empty for a pane outside the bar).
    void GetItemRect(int index, LPRECT rect) const;
    BOOL SetPaneText(int index, LPCTSTR text);

    // Lays the panes out again over the bar's current width; the bar calls it on WM_SIZE.
    void RecalcLayout();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Pane
    {
        UINT id;
        UINT style;
        int width;
    };
    Pane m_panes[kMaxPanes] = {};
    int m_count = 0;
};
