// The convolution effect's editor window: 850 x 400 pixels holding the acoustic space,
// placement, input level, routing and microphone group panels, kept in step with the
// effect's parameter model. The effect interface makes one per effect instance and
// shows it inside the host window it is given (or as a window of its own), refreshes it
// from the host's idle calls and destroys it with the effect.
#pragma once

#include "fx/convolution/editor/VipModelUi.h"
#include "fx/convolution/engine/VPulseInterface.h"
#include "platform/mfc/DropFiles.h"
#include "ui/toolkit/XS3BaseWnd.h"

#include <gdiplus.h>

#include <memory>

class CVPulseUIData;
class CVipPanel;
struct tFXValue;

// Where an image of imageWidth x imageHeight goes in the rectangle (x, y, width,
// height): scaled by the smaller of the two ratios (an image that fits is kept at its
// size unless stretching is allowed) and set in from the edges.
struct tVipFitRect
{
    int x;
    int y;
    int width;
    int height;
};
tVipFitRect FitImageRect(int imageWidth, int imageHeight, int x, int y, int width, int height, bool stretch);

class CVipWnd : public CXS3BaseWnd, public IVpEditor
{
public:
    static constexpr int kWidth = 850;
    static constexpr int kHeight = 400;
    enum : UINT
    {
        kSpaceId = 1000,
        kPlacementId = 1001,
        kInputId = 1002,
        kRoutingId = 1003,
        kGroupId = 1004
    };
    static constexpr UINT_PTR kRefreshTimer = 1;
    // A window of its own: caption, system menu, sizing frame, minimise and maximise.
    static constexpr DWORD kPopupStyle = 0x80CF0000;

    CVipWnd(const tXS3WndStyle* style, CQFXHostFXProxy* proxy, CVPulseUIData* model, uint32_t refreshMs,
            bool refreshEnabled);
    ~CVipWnd() override;

    // The effect's factory: a window not yet created, refreshed by its own timer only
    // when refreshEnabled (the interface refreshes it from the host's idle calls).
    static CVipWnd* CreateEditor(CVPulseUIData* model, CQFXHostFXProxy* proxy, bool refreshEnabled);
    // Makes the window: a child with `style` inside `parent`, or without a parent a
    // window of its own whose inside is 850 x 400, shown.
    BOOL Create(HWND parent, DWORD style);
    void Destroy();
    // Takes the model's changes to the panels.
    void Refresh();
    void RefreshChangedControls(bool redraw);
    void Draw(Gdiplus::Graphics* graphics, const RECT* clip) override;

    // IVpEditor, as the effect interface drives the window.
    HWND Open(HWND parent) override;
    void Close() override;
    void Idle() override { Refresh(); }

    CVipPanel* GetPanel(UINT id) const;
    // Editor windows alive in the process, and whether their shared background brush
    // exists.
    static int LiveWindows();
    static bool HasBackgroundBrush();
    // Whether an editor window draws a dark background now (its texture, dark enough for
    // light labels), rather than grey or a light texture.
    static bool DrawsDarkBackground();

protected:
    afx_msg void OnDestroy();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnClose();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnParentNotify(UINT message, LPARAM lParam) { Default(); }
    afx_msg LRESULT OnPanelMessage(WPARAM wParam, LPARAM lParam) { return 0; }
    afx_msg LRESULT OnButtonHit(WPARAM wParam, LPARAM lParam);
    afx_msg void OnDropFiles(HDROP drop);
    DECLARE_MESSAGE_MAP()

private:
    void AfterCreate(bool redraw);
    void Layout(bool redraw);
    void RebuildPlacementPanel(bool redraw);
    void RebuildGroupPanel(bool redraw);
    void DestroyPanels();
    void Place(int slot, CVipPanel* panel, const RECT& rect, bool redraw);
    void RenderAndPresent();
    void DrawLogo(Gdiplus::Graphics* graphics);
    RECT PanelRect(int slot) const;
    int ClientWidth() const;
    int ClientHeight() const;

    Gdiplus::ARGB m_gradientStart;
    Gdiplus::ARGB m_gradientEnd;
    CQFXHostFXProxy* m_proxy;
    // By slot: space, placement, input, routing, group (ids 1000 to 1004).
    CVipPanel* m_panels[5] = {};
    uint32_t m_refreshMs;
    UINT_PTR m_timer = 0;
    CVPulseUIData* m_model;
    bool m_refreshEnabled;
    bool m_sharedHeld = false;
    // The model's file commands ask the user through this while the window exists.
    CVipModelUi m_ui;
    std::unique_ptr<Gdiplus::Font> m_font10;
    std::unique_ptr<Gdiplus::Font> m_font9;
};

// Registers CVipWnd as the convolution effect's editor (the first one made starts GDI+
// for the rest of the process).
void RegisterVipEditor();
