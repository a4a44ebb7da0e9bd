// The small owner-painted windows that sit over the status bar's panes: load progress,
// text, meters, output levels and MIDI port lights. Each paints into a back buffer of
// its client size from pre-loaded bitmaps and copies it to the window; the background
// is never erased.
//
// The status thread changes the panes' values (CStatusBarManager::Update). Setters
// therefore only store and invalidate: no setter calls a window function that sends a
// message, so the status thread never waits for the UI thread. Text is copied under the
// pane's lock, so a paint never reads half of a new text.
#pragma once

#include "platform/mfc/Mfc.h"

#include <cstdint>

class CStatusBarManager;
class IStatusEngine;

// Posted by the status thread to pane 0: the UI thread shows the pause dialog.
constexpr UINT kStatusShowPauseDialog = WM_APP + 0x0B10;

class CBaseStatusPane : public CWnd
{
public:
    static constexpr int kMaxBitmaps = 5;
    static constexpr int kTextSize = 64;

    // Up to five bitmap resources (more are cut), loaded at the first WM_SIZE.
    CBaseStatusPane(const char* const* bitmapNames, int count);
    ~CBaseStatusPane() override;

    // The pane's width in the status bar.
    virtual int GetWidth() const = 0;

    // A child of the status bar over `rect`, visible by the visible flag.
    BOOL CreatePane(CWnd* statusBar, const RECT& rect, CStatusBarManager* manager);
    bool IsVisibleFlag() const { return m_visibleFlag; }
    void SetVisibleFlag(bool visible) { m_visibleFlag = visible; }
    // Paints into `dc` at the pane's size, as the window shows it; false without bitmaps.
    bool PaintTo(CDC& dc);

protected:
    // Draws the pane into the back buffer (its bitmaps are selected into m_bitmapDCs).
    virtual void Draw(CDC& dc) = 0;
    // Copies a part of bitmap `index` to (x, y).
    void Blit(CDC& dc, int index, int x, int y, int width, int height, int srcX, int srcY);
    // Invalidates the window, from any thread.
    void Redraw();
    // Copies a text under the pane's lock.
    void StoreText(char* field, const char* text);
    void CopyText(char* out, const char* field) const;
    // The pane's 12-pixel font; a font that cannot be made is reported once and the
    // pane draws with the default font.
    bool CreatePaneFont(CFont& font);

    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

    CSize m_size;
    CStatusBarManager* m_manager = nullptr;

private:
    const char* m_bitmapNames[kMaxBitmaps] = {};
    int m_bitmapCount = 0;
    bool m_bitmapsLoaded = false;
    CBitmap m_bitmaps[kMaxBitmaps];
    CDC m_bitmapDCs[kMaxBitmaps];
    HGDIOBJ m_oldBitmaps[kMaxBitmaps] = {};
    CDC m_backDC;
    CBitmap m_backBitmap;
    HGDIOBJ m_oldBack = nullptr;
    bool m_visibleFlag = true;
    mutable SRWLOCK m_textLock = SRWLOCK_INIT;

    void ReleaseBackBuffer();
};

// Load progress: a bar of the percent and a text; a click on its left end asks to pause.
class CProgressPane : public CBaseStatusPane
{
public:
    CProgressPane();
    int GetWidth() const override { return 194; }
    void SetText(const char* text, bool redraw);
    void GetText(char* out) const { CopyText(out, m_text); }
    // 0 to 100; an unchanged value does nothing.
    void SetPercent(int percent, bool redraw);
    int GetPercent() const { return m_percent; }
    // The pause request set by a click, taken (and cleared) by the status thread.
    bool TakePauseRequest() { return InterlockedExchange(&m_pauseRequest, 0) != 0; }
    void ClearPauseRequest() { InterlockedExchange(&m_pauseRequest, 0); }
    bool HasPauseRequest() const { return m_pauseRequest != 0; }

protected:
    void Draw(CDC& dc) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg LRESULT OnShowPauseDialog(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    volatile int m_percent = 0;
    char m_text[kTextSize] = {};
    volatile LONG m_pauseRequest = 0;
    CFont m_font;
};

// A line of text (the engine's audio status) or an empty panel.
class CTextPane : public CBaseStatusPane
{
public:
    explicit CTextPane(int width = 119);
    int GetWidth() const override { return m_width; }
    void SetWidth(int width) { m_width = width; }
    void SetText(const char* text);
    void GetText(char* out) const { CopyText(out, m_text); }

protected:
    void Draw(CDC& dc) override;

private:
    int m_width;
    char m_text[kTextSize] = {};
    CFont m_font;
};

// A bar of a value against a maximum with a formatted text: CPU, voices, memory.
class CMeterPane : public CBaseStatusPane
{
public:
    CMeterPane();
    int GetWidth() const override { return 119; }
    // Mode 1 formats one value, mode 2 two; another mode becomes 1. The format is one of
    // the pane's own texts, never outside input.
    void SetFormat(const char* format, int mode);
    void SetValue(int value);
    void SetValues(int value, int second);
    // Ignored unless positive.
    void SetMaximum(int maximum);
    int GetValue() const { return m_value; }
    int GetSecondValue() const { return m_second; }
    int GetMaximum() const { return m_maximum; }
    // The text as drawn.
    void FormatText(char* out) const;
    // The bar's length in pixels for the current values.
    int BarLength() const;

protected:
    void Draw(CDC& dc) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    volatile int m_value = 0;
    volatile int m_second = 0;
    volatile int m_maximum = 100;
    int m_mode = 1;
    char m_format[kTextSize] = "%d%%";
    CFont m_font;
};

// Left and right output level bars.
class CLevelsPane : public CBaseStatusPane
{
public:
    CLevelsPane();
    int GetWidth() const override { return 119; }
    // New levels (0 to 127) replace the shown ones but fall by at most 4 per call.
    void SetLevels(int left, int right);
    int GetLeft() const { return m_left; }
    int GetRight() const { return m_right; }
    // The bar of a level over a pane `width` pixels wide.
    static int BarLength(int level, int width);

protected:
    void Draw(CDC& dc) override;
    // A click opens the meter bridge with every output's meters: the status bar's
    // parent, the editor, is asked for it.
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    volatile int m_left = 0;
    volatile int m_right = 0;
};

// The MIDI inputs switch and eight port lights, with the port-link clicks.
class CPortStatusPane : public CBaseStatusPane
{
public:
    static constexpr int kPorts = 8;
    static constexpr int kLightsX = 56;
    static constexpr int kLightStep = 18;

    CPortStatusPane();
    int GetWidth() const override { return 189; }
    void Refresh(IStatusEngine* engine);
    // The light row drawn for a port: 1 active, 2 own map and open, 3 own map and closed,
    // 0 linked.
    int LightRow(int port) const;
    bool IsBlinkOn() const { return m_blink; }
    // A click at x: the inputs switch left of the lights, else the port's link.
    void Click(IStatusEngine* engine, int x);

protected:
    void Draw(CDC& dc) override;
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    bool m_open[kPorts] = {};
    uint8_t m_map[kPorts] = {};
    int m_activity[kPorts] = {};
    bool m_inputsOpen = false;
    bool m_blink = false;
    int m_refreshCount = 0;
};

// One MIDI input light.
class CSinglePortStatusPane : public CBaseStatusPane
{
public:
    CSinglePortStatusPane();
    int GetWidth() const override { return 63; }
    void Refresh(IStatusEngine* engine);
    bool IsLightOn() const { return m_activity > 0; }

protected:
    void Draw(CDC& dc) override;

private:
    int m_activity = 0;
    bool m_inputsOpen = false;
    bool m_blink = false;
    int m_refreshCount = 0;
};
