// A strip of drawn tabs along the bottom of a window. Each tab names a page window that
// the control shows above the strip, one page at a time; the control sizes its pages
// with itself and passes the active look, commands and scroll messages to the page
// shown. Created without an owner, the control is the buffer root of its own subtree.
#pragma once

#include "ui/toolkit/BitmapResLoader.h"
#include "ui/toolkit/controls/tabs/VexaTabPopupWnd.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the constructor is given; only the second value is used.
struct tVexaTabOptions
{
    uint32_t reserved1;
    uint32_t flags; // kTabOption*
    uint32_t reserved2;
};

constexpr uint32_t kTabOptionScrollBars = 0x4; // system scroll bars for the pages
constexpr uint32_t kTabOptionTearOff = 0x8;    // tabs can be dragged off into floating windows
constexpr uint32_t kTabOptionGrey = 0x10;      // the grey look, with lower tabs

// One tab: the page it shows, its label and a value kept for the owner.
struct CVexaTabItem
{
    CWnd* page = nullptr;
    std::string label; // empty for none
    int value = 0;
};

class CVexaTabCtrl : public CXS3BaseWnd
{
public:
    static constexpr int kTabWidth = 113;
    static constexpr UINT kHorzBarId = 59904;
    static constexpr UINT kVertBarId = 59905;

    // Null options mean all zero.
    CVexaTabCtrl(const tVexaTabOptions* options, const tXS3WndStyle* style);
    ~CVexaTabCtrl() override;

    BOOL Create(LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                CCreateContext* context = nullptr);
    // A null label takes the page window's text when it has 1 to 258 characters.
    void AddTab(CWnd* page, const char* label, int value, bool relayout);
    void SelectTab(int index);
    // Takes the item out of the list without deleting it (the caller owns it then);
    // refused while fewer than two tabs exist. Removing the shown page shows tab 0.
    bool RemoveTab(CVexaTabItem* item);

    void SetActive(bool active) override;
    void Hook1(int a, int b) override;
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;
    // Commands go to the page shown first.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    int GetTabHeight() const;
    int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
    CVexaTabItem* GetTab(int index) const;
    int GetCurSel() const { return m_current; }
    int GetHoverIndex() const { return m_hover; }
    CWnd* GetCurrentPage() const { return m_currentPage; }
    int GetStripWidth() const { return m_stripWidth; }
    CScrollBar* GetHorzBar() const { return m_horzBar; }
    CScrollBar* GetVertBar() const { return m_vertBar; }
    // The floating window a tab is being dragged in, or null.
    CVexaTabPopupWnd* GetFloatingWnd() const { return m_floating; }
    // The window the last torn-off tab was dropped in, or null.
    CVexaTabPopupWnd* GetLastFloatingWnd() const { return m_lastFloating; }

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnRelayout(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void ShowPage(CWnd* page, bool show);
    void Layout(int cx, int cy);
    void LayoutAtClientSize();
    bool InStrip(CPoint point) const;
    // The tab under an x coordinate, or -1.
    int TabAt(int x) const;
    void ForwardScroll();
    // Takes the dragged tab out of the strip into a new floating window.
    void TearOff(CPoint point);

    CScrollBar* m_horzBar = nullptr;
    CScrollBar* m_vertBar = nullptr;
    CScrollBar* m_sizeBox = nullptr;
    int m_current = -1;
    int m_hover = -1;
    int m_pending = -1; // a delayed selection (timer 1010); nothing sets it yet
    CVexaTabItem* m_dragged = nullptr;
    CPoint m_pressPoint;
    CWnd* m_currentPage = nullptr;
    CVexaTabPopupWnd* m_floating = nullptr;
    CVexaTabPopupWnd* m_lastFloating = nullptr;
    // The floating window's top left (screen) and the mouse (client) when it was made.
    CPoint m_floatOrigin;
    CPoint m_floatAnchor;
    // Every floating window made; each lives as long as the control.
    std::vector<std::unique_ptr<CVexaTabPopupWnd>> m_floatingWnds;
    int m_stripWidth = 0;
    std::vector<CVexaTabItem*> m_tabs;
    bool m_leaveTracking = false;
    tVexaTabOptions m_options{};
    CBitmapResLoader* m_normalImage = nullptr;
    CBitmapResLoader* m_activeImage = nullptr;
};
