// The parameters window of the edit page: a tab control over four pages, the General,
// Amplitude/Pitch and Filter parameter panels and the loop page.
#pragma once

#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

class CEditModel;
class CEditPanel;
class CVexaTabCtrl;
class CWaveEditPanel;

class CParametersWnd : public CXS3BaseWnd
{
public:
    enum : UINT
    {
        kTabId = 1000,
        kGeneralPageId = 1001,
        kAmplitudePageId = 1002,
        kFilterPageId = 1003,
        kLoopPageId = 1004,
    };
    static constexpr int kPanelCount = 3;
    static constexpr int kPageCount = 4;
    static constexpr Gdiplus::ARGB kTopLine = 0x64FFFFFF;

    CParametersWnd(const tXS3WndStyle* style, CEditModel* model, CWnd* editorWnd);
    ~CParametersWnd() override;
    CParametersWnd(const CParametersWnd&) = delete;
    CParametersWnd& operator=(const CParametersWnd&) = delete;

    // "ParametersWnd", a visible child, with its tab control and pages.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // The tallest page's content and the tab strip.
    static int GetContentHeight();
    // Colours of the panels' shade (the editor window's panel colours).
    void SetPanelColours(Gdiplus::ARGB a, Gdiplus::ARGB b);
    // The edit page's update codes (EditUpdate.h); a new instrument, selection or
    // dimension concerns the loop page.
    void Update(int code, int argument);
    // Refreshes the panel the tab control shows.
    void RefreshShownPage();
    // Writes every page's queued drag values now.
    void CommitPendingEdits();

    CVexaTabCtrl* GetTabCtrl() const { return m_tabs; }
    // 0 General, 1 Amplitude/Pitch, 2 Filter; null outside.
    CEditPanel* GetPanel(int index) const;
    CWaveEditPanel* GetLoopPage() const { return m_loopPage; }

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void CreatePages();

    CEditModel* m_model;
    CWnd* m_editorWnd;
    CVexaTabCtrl* m_tabs = nullptr;
    CEditPanel* m_panels[kPanelCount] = {};
    CWaveEditPanel* m_loopPage = nullptr;
    Gdiplus::ARGB m_colourA;
    Gdiplus::ARGB m_colourB;
};
