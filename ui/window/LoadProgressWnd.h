// The box an editor's load shows while the loader's thread loads: the loading progress
// window's look (its shade, frame, face, text and bar), tall enough for a line that names
// the file being loaded ("3 of 500: Strings.vxa") and, for a load of several files, a
// Cancel button. It stands centred over the editor, owned by the host's top-level
// window, which takes no input while the box is up (as under a modal dialog) but keeps
// answering and drawing: the editor's thread serves every message while the load runs.
//
// The owner of the box reads the loader on its own thread (Refresh) and asks whether the
// user cancelled (the button, or Escape); the box itself never stops the load.
#pragma once

#include <cstdint>
#include <string>

#include "platform/mfc/Mfc.h"

class ILoadProgress;

class CLoadProgressWnd : public CWnd
{
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 82;
    static constexpr int kCancelId = IDCANCEL;
    static constexpr uint32_t kFull = 200; // a whole file's progress value

    // `source` (not owned) is read by Refresh; `files` is the number the load was asked
    // for, counted in the line; `cancellable` gives the box its Cancel button.
    CLoadProgressWnd(ILoadProgress* source, size_t files, bool cancellable);
    ~CLoadProgressWnd() override;
    CLoadProgressWnd(const CLoadProgressWnd&) = delete;
    CLoadProgressWnd& operator=(const CLoadProgressWnd&) = delete;

    // Shows the box centred over `over` (screen coordinates, kept on its monitor), owned
    // by `owner`, which is disabled until the box goes. False when it cannot be made.
    BOOL Create(HWND owner, const RECT& over);
    // The loader's progress into the line and the bar; repaints what changed.
    void Refresh();
    // Whether the user asked to cancel (the button, or Escape in the box).
    bool IsCancelAsked() const { return m_cancelAsked; }
    // Takes a message of the load's pump before it is dispatched: Escape in the box asks
    // to cancel. True when the message was used up.
    bool PreTranslate(const MSG& msg);
    // What the box shows, for tests: the line and the bar's value (0 to 200 per file,
    // counted over the whole load as 0 to 200).
    const std::string& GetLineText() const { return m_line; }
    uint32_t GetBarValue() const { return m_bar; }
    CWnd* GetCancelButton() { return m_cancel.m_hWnd != nullptr ? &m_cancel : nullptr; }
    // Paints the box into any DC of its size.
    void PaintTo(CDC& dc);

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnCancelClicked();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void AskCancel();

    ILoadProgress* m_source;
    size_t m_files;
    bool m_cancellable;
    bool m_cancelAsked = false;
    HWND m_owner = nullptr;
    bool m_ownerWasEnabled = false;
    CBrush m_brush;
    CPen m_pen;
    CFont m_font;
    CButton m_cancel;
    CRect m_box{0, 0, kWidth, kHeight};
    CRect m_titleRect{0, 2, kWidth, 20};
    CRect m_lineRect{6, 20, kWidth - 6, 38};
    CRect m_barRect{6, 40, kWidth - 6, 52};
    std::string m_line;
    uint32_t m_bar = 0;
    int32_t m_index = -1;
    std::string m_name;
};
