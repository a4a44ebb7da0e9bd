// The small always-on-top box that shows the loader's progress while instruments load:
// 180 x 40 pixels, centred on the desktop, layered (alpha 196, white transparent), with
// the text "VXI instrument loading..." and a bar. A polling thread reads the loader's
// progress every 100 ms and repaints the bar through its own client DC.
//
// The loader reports 0 to 200; values above 200 are drawn as 200. The window is never
// destroyed while its polling thread runs: StopThread (called again by WM_DESTROY)
// waits until the thread has ended.
#pragma once

#include "platform/mfc/Mfc.h"
#include "ui/window/StatusSources.h"

#include <cstdint>

class CXSLoader;

class CPluginProgressWnd : public CWnd
{
public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 40;
    static constexpr uint32_t kFull = 200;
    static constexpr DWORD kPollPeriod = 100;

    // `source` (not owned) may be null: the box shows an empty bar and no thread runs.
    explicit CPluginProgressWnd(ILoadProgress* source);
    explicit CPluginProgressWnd(CXSLoader* loader);
    ~CPluginProgressWnd() override;

    // Creates and shows the box without activating it; starts polling with a source.
    BOOL Create();
    // Stops the polling thread and waits until it has ended; nothing without one.
    void StopThread();
    bool IsPolling() const { return m_thread != nullptr; }

    // Stores the value (at most 200) and repaints at once.
    void SetProgress(uint32_t value);
    uint32_t GetProgress() const { return m_progress; }
    // Paints the box into any DC of its size.
    void PaintTo(CDC& dc);
    // The filled width of the bar's inside for a value.
    static int FilledWidth(int innerWidth, uint32_t value);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    static DWORD WINAPI PollThreadProc(LPVOID window);
    void Init();

    ILoadProgress* m_source;
    CXSLoaderProgress m_ownSource{nullptr};
    CBrush m_brush;
    CPen m_pen;
    CFont m_font;
    CRect m_box{0, 0, kWidth, kHeight};
    CRect m_textRect{0, 0, kWidth, 22};
    CRect m_barRect{5, 23, 175, 35};
    volatile uint32_t m_progress = 0;
    HANDLE m_thread = nullptr;
    volatile LONG m_running = 0;
    HANDLE m_wake = nullptr;
};
