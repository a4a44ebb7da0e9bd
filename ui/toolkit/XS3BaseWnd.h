// The base of every toolkit control and editor panel.
//
// A tree of these windows draws with GDI+ into one back buffer held by the tree's buffer
// root (a buffered window without an owner); each window copies its part of the buffer
// to the screen. WM_PAINT only copies: drawing happens through Render/RenderRect/Redraw.
// Private messages from controls rise through nested panels: the base re-sends them to
// its parent until a window's own map handles one, and the reply travels back.
#pragma once

#include "platform/mfc/Mfc.h"
#include "ui/toolkit/Adornment.h"
#include "ui/toolkit/OffscreenDib.h"
#include "ui/toolkit/ToolkitMessages.h"

#include <vector>

class CXS3BaseWnd : public CWnd
{
public:
    explicit CXS3BaseWnd(const tXS3WndStyle* style);
    ~CXS3BaseWnd() override;

    virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                        UINT id, CCreateContext* context, CXS3BaseWnd* owner);
    virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                          CWnd* parent, UINT id, void* param, CXS3BaseWnd* owner);
    virtual void BlitBackground(HDC dc, const RECT* rect);
    virtual void BlitToWindow(const RECT* rect);
    virtual void Present();
    virtual void Render(bool withTree, const RECT* rect);
    virtual void RenderClient(bool withTree);
    virtual void RenderRect(const RECT* rect, bool clip);
    virtual void RenderAll();
    virtual void RenderTree(CXS3BaseWnd* origin, HDC dc, Gdiplus::Graphics* graphics, const RECT* rect,
                            bool clip);
    virtual void Redraw(bool withTree);
    virtual void RedrawAll();
    virtual void DrawToDC(HDC dc, const RECT* clip);
    virtual void Draw(Gdiplus::Graphics* graphics, const RECT* clip) {}
    virtual void Hook1(int, int) {}
    virtual void SetScrollBars(CScrollBar* horizontal, CScrollBar* vertical) {}
    virtual void OnPageShow(bool shown) {}
    virtual void SetActive(bool active) { m_active = active; }
    virtual bool IsDisabled() { return false; }

    CXS3BaseWnd* FindBufferRoot();
    // Whether this window or a window between it and its buffer root is hidden: the root's
    // buffer under a hidden page belongs to the page shown in its place.
    bool LiesInHiddenTree();
    // The root's memory DC with its origin at this window; null without a root.
    HDC GetBackBufferDC();
    void RestoreViewport();
    void GetAdornmentBounds(RECT* inOut);
    void DrawSelf(Gdiplus::Graphics* graphics, const RECT* clip);
    void NotifyParent(int code);
    bool IsWindowInView(CXS3BaseWnd* wnd);
    void StartAnimation();
    void StopAnimation();
    void ResumeAnimation();
    void PauseAnimation();
    bool CreateBackBuffer(bool noCopy);
    void FreeBackBuffer();
    // Leaves its owner's tree for a parent outside the toolkit: a buffered window then
    // draws into a back buffer of its own.
    void BecomeBufferRoot();
    // The window text the next Create gives the window instead of the control's default
    // (its name for screen readers, as the owner would set it right after): one trip to
    // the window server less per control.
    void SetCreateName(LPCTSTR name) { m_createName = name; }

    const tXS3WndStyle& GetStyleRecord() const { return m_style; }
    const COffscreenDib* GetBackBuffer() const { return m_backBuffer; }
    CXS3BaseWnd* GetOwnerWnd() const { return m_owner; }
    bool IsAnimationRunning() const { return m_thread != nullptr; }
    // How long StopAnimation waits for the pacing thread (10000 ms); answers the old
    // wait. Tests shorten it to make a stop time out.
    static DWORD SetAnimationStopWait(DWORD ms);

    // Panels clear it while they rebuild and set it again before redrawing.
    bool m_drawingEnabled = true;
    std::vector<CAdornment*> m_underAdornments;
    std::vector<CAdornment*> m_overAdornments;

protected:
    // After the window exists: placement and size, a root's buffer, the pacing thread.
    void FinishCreate(const RECT& rect);
    // A control's first picture, straight into the back buffer (shown when its owner
    // presents); only when it lies in its owner's view. Controls call it for drawNow.
    void DrawOnCreate();
    // The usual making of a control: a visible child tab stop of the default class named
    // windowName, drawn at once when asked.
    BOOL CreateControl(LPCTSTR windowName, const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner,
                       bool drawNow);

    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return TRUE; }
    afx_msg void OnDestroy();
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnKillFocus(CWnd* newWnd);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonDown(UINT flags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg LRESULT OnForwardToParent(WPARAM wParam, LPARAM lParam);
    // Shown or hidden: the area of the back buffer it covers is drawn again.
    afx_msg LRESULT OnPositionChanged(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

    tXS3WndStyle m_style{};
    bool m_active = false;
    CXS3BaseWnd* m_owner = nullptr;
    CXS3BaseWnd* m_parentWnd = nullptr; // the parent when it is a toolkit window
    RECT m_placement{};
    int m_width = 0;
    int m_height = 0;
    bool m_hovering = false;

private:
    // What the pacing thread reads, shared by the window and its thread and freed by
    // whichever lets go of it last: a thread that outlives a timed-out stop never reads
    // a window that may be gone.
    struct tPacing;
    static UINT __cdecl PacingThread(LPVOID pacing);
    static void ReleasePacing(tPacing* pacing);
    RECT ClientWithAdornments();
    // Draws what lies under this window in its parent's tree again and puts it on the
    // screen: after a show the window is drawn there, after a hide its parent is.
    void RedrawBehind();

    COffscreenDib* m_backBuffer = nullptr;
    HGDIOBJ m_previousBitmap = nullptr;
    HDC m_memDC = nullptr;
    POINT m_savedOrigin{};
    CWinThread* m_thread = nullptr;
    tPacing* m_pacing = nullptr; // run counter, event and tick; kept after a stop
    LPCTSTR m_createName = nullptr;
};
