/*
 * Paints the status bar's panes and turns clicks on them into calls on the manager or the engine.
 * New values arrive through setters or Refresh, are stored in the pane and invalidate its window;
 * WM_PAINT then has the pane's Draw fill the back buffer and copies it to the screen. That buffer
 * exists only after a WM_SIZE with a real size, which also loads the bitmaps, so painting before
 * it shows nothing. Texts cross threads under the pane's lock, while numbers are plain volatile
 * fields.
 */
#include "ui/window/StatusPanes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ui/window/StatusBarManager.h"
#include "ui/window/StatusSources.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "utils/MessageBox.h"
#include "ui/toolkit/Fonts.h"

namespace {

constexpr int kBarRow = 16; // source row of the filled bars
constexpr int kFontHeight = 12;
// A light goes out on the tenth quiet refresh after the last activity.
constexpr int kActivityRestart = 10;
constexpr int kBlinkPeriod = 21;
// A full bar needs 32 calls at level 0 to empty: 127, 123, down to 3, then 0.
constexpr int kLevelFall = 4;
constexpr int kMaxLevel = 127;

const char* const kProgressBitmaps[] = {"IDB_StatusBarProgress"};
const char* const kBlankBitmaps[] = {"IDB_StatusBarBlankPanel"};
const char* const kMeterBitmaps[] = {"IDB_StatusBarMeter"};
const char* const kLevelsBitmaps[] = {"IDB_StatusBarLevels"};
// The order counts: CPortStatusPane::Draw takes the background from index 0 and the lights from
// index 1.
const char* const kPortBitmaps[] = {"IDB_StatusBarMidiPortLinkage", "IDB_StatusPorts"};
const char* const kSinglePortBitmaps[] = {"IDB_StatusBarSinglePort"};

// Runs a port's activity light: a new activity restarts it, else it counts down. True
// when the light went on or off.
bool StepActivity(int& counter, uint8_t activity)
{
    // Taken before the counter moves, so activity on a port that is already lit restarts the count
    // without asking for a repaint.
    const bool wasOn = counter > 0;
    if (activity != 0)
        counter = kActivityRestart;
    else if (counter > 0)
        --counter;
    return wasOn != (counter > 0);
}

// The MIDI inputs flag and the blink of a port pane; true when either changed.
bool StepInputsAndBlink(IStatusEngine* engine, bool& inputsOpen, bool& blink, int& refreshCount)
{
    const bool inputs = engine->AreMidiInputsOpen();
    bool changed = inputs != inputsOpen;
    inputsOpen = inputs;
    // Counting before the test puts the first toggle on call 21; counting after it would toggle on
    // the very first call.
    if (++refreshCount % kBlinkPeriod == 0) {
        blink = !blink;
        changed = true;
    }
    return changed;
}

} // namespace

// ---- CBaseStatusPane ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBaseStatusPane, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CBaseStatusPane::CBaseStatusPane(const char* const* bitmapNames, int count)
{
    // Only the pointers are kept and OnSize reads them later, so the names must outlive the
    // constructor call. The static arrays above do.
    m_bitmapCount = std::min(count, kMaxBitmaps);
    for (int i = 0; i < m_bitmapCount; ++i)
        m_bitmapNames[i] = bitmapNames[i];
}

// Puts each DC's first bitmap back, so that no pane bitmap is still selected when the members free
// it; GDI does not delete a selected bitmap.
CBaseStatusPane::~CBaseStatusPane()
{
    ReleaseBackBuffer();
    for (int i = 0; i < kMaxBitmaps; ++i) {
        if (m_oldBitmaps[i] != nullptr)
            m_bitmapDCs[i].SelectObject(m_oldBitmaps[i]);
    }
}

BOOL CBaseStatusPane::CreatePane(CWnd* statusBar, const RECT& rect, CStatusBarManager* manager)
{
    // Stored before CreateEx, because creating a window can deliver messages to the pane before
    // the call returns.
    m_manager = manager;
    // The flag counts only here: SetVisibleFlag on an existing pane does not show or hide its
    // window.
    const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (m_visibleFlag ? WS_VISIBLE : 0);
    return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW)), "", style, rect, statusBar,
                    0);
}

// Also works on a half-built or absent buffer. Afterwards the DC handle is null, which OnPaint and
// PaintTo take as "nothing to draw into".
void CBaseStatusPane::ReleaseBackBuffer()
{
    if (m_oldBack != nullptr)
        m_backDC.SelectObject(m_oldBack);
    m_oldBack = nullptr;
    m_backDC.DeleteDC();
    m_backBitmap.DeleteObject();
}

void CBaseStatusPane::OnSize(UINT type, int cx, int cy)
{
    // An empty size keeps the old buffer and m_size.
    if (cx <= 0 || cy <= 0)
        return;
    CClientDC screen(this);
    if (!m_bitmapsLoaded) {
        // Set before loading, so a bitmap that fails is not tried again at each resize; its DC
        // stays null and Blit skips it.
        m_bitmapsLoaded = true;
        for (int i = 0; i < m_bitmapCount; ++i) {
            if (m_bitmaps[i].LoadBitmap(m_bitmapNames[i]) && m_bitmapDCs[i].CreateCompatibleDC(&screen))
                m_oldBitmaps[i] = m_bitmapDCs[i].SelectObject(&m_bitmaps[i]);
        }
    }
    // The handle is tested too, so that after a failed build a WM_SIZE of the same size tries
    // again.
    if (m_size.cx == cx && m_size.cy == cy && m_backDC.GetSafeHdc() != nullptr)
        return;
    ReleaseBackBuffer();
    m_size = CSize(cx, cy);
    // The bitmap is made compatible with the screen, not with the new memory DC, which still holds
    // a monochrome bitmap and would give a monochrome buffer.
    if (m_backDC.CreateCompatibleDC(&screen) && m_backBitmap.CreateCompatibleBitmap(&screen, cx, cy))
        m_oldBack = m_backDC.SelectObject(&m_backBitmap);
    else
        ReleaseBackBuffer();
}

BOOL CBaseStatusPane::OnEraseBkgnd(CDC* dc)
{
    // Nonzero tells Windows the erasing is done. OnPaint covers the whole client area, so erasing
    // first would only flicker.
    return TRUE;
}

void CBaseStatusPane::OnPaint()
{
    // Must come before the early return: it validates the update region, and without it Windows
    // would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (m_backDC.GetSafeHdc() == nullptr)
        return;
    Draw(m_backDC);
    dc.BitBlt(0, 0, m_size.cx, m_size.cy, &m_backDC, 0, 0, SRCCOPY);
}

bool CBaseStatusPane::PaintTo(CDC& dc)
{
    if (m_backDC.GetSafeHdc() == nullptr)
        return false;
    Draw(m_backDC);
    dc.BitBlt(0, 0, m_size.cx, m_size.cy, &m_backDC, 0, 0, SRCCOPY);
    return true;
}

void CBaseStatusPane::Blit(CDC& dc, int index, int x, int y, int width, int height, int srcX, int srcY)
{
    // A width of 0 is normal here: it is an empty bar.
    if (index < 0 || index >= m_bitmapCount || m_bitmapDCs[index].GetSafeHdc() == nullptr || width <= 0)
        return;
    dc.BitBlt(x, y, width, height, &m_bitmapDCs[index], srcX, srcY, SRCCOPY);
}

// Setters may run before CreatePane. The value is then just stored, and the handle test matters
// because InvalidateRect on a null window would repaint every window on the desktop.
void CBaseStatusPane::Redraw()
{
    // Invalidating only marks the window; it never waits for the window's thread.
    if (m_hWnd != nullptr)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// Null is stored as an empty text, and a longer text is cut to 63 characters and its terminator.
void CBaseStatusPane::StoreText(char* field, const char* text)
{
    AcquireSRWLockExclusive(&m_textLock);
    lstrcpynA(field, text != nullptr ? text : "", kTextSize);
    ReleaseSRWLockExclusive(&m_textLock);
}

// `out` must hold kTextSize characters. Readers share the lock and wait only for a writer.
void CBaseStatusPane::CopyText(char* out, const char* field) const
{
    AcquireSRWLockShared(&m_textLock);
    lstrcpynA(out, field, kTextSize);
    ReleaseSRWLockShared(&m_textLock);
}

bool CBaseStatusPane::CreatePaneFont(CFont& font)
{
    // A negative height asks for the character height, without the internal leading. On failure
    // the handle stays null, which the Draw methods test before selecting the font.
    if (font.CreateFont(-kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                        toolkit::UsableFaceA("MS Sans Serif")))
        return true;
    ShowMessageBox("Error creating font", nullptr, MB_OK);
    return false;
}

// ---- CProgressPane -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CProgressPane, CBaseStatusPane)
ON_WM_LBUTTONDOWN()
ON_MESSAGE(kStatusShowPauseDialog, OnShowPauseDialog)
END_MESSAGE_MAP()

CProgressPane::CProgressPane() : CBaseStatusPane(kProgressBitmaps, 1)
{
    CreatePaneFont(m_font);
}

void CProgressPane::SetText(const char* text, bool redraw)
{
    StoreText(m_text, text);
    if (redraw)
        Redraw();
}

void CProgressPane::SetPercent(int percent, bool redraw)
{
    // Clamped before the comparison, so 150 after 100 counts as unchanged.
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent)
        return;
    m_percent = percent;
    if (redraw)
        Redraw();
}

void CProgressPane::Draw(CDC& dc)
{
    Blit(dc, 0, 0, 0, m_size.cx, m_size.cy, 0, 0);
    // The filled bar covers the left part of the empty one: 50 percent of a 194-pixel pane copies
    // 97 pixels.
    Blit(dc, 0, 0, 0, m_percent * m_size.cx / 100, m_size.cy, 0, kBarRow);
    char text[kTextSize];
    // Drawing uses a copy, so the lock is not held during the GDI calls.
    GetText(text);
    HGDIOBJ oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc.SetTextColor(RGB(255, 255, 255));
    CRect rect(4, 2, m_size.cx, m_size.cy);
    // DT_NOPREFIX keeps an ampersand in the text from turning into an underline.
    dc.DrawText(text, -1, &rect, DT_LEFT | DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_NOPREFIX);
    dc.SetTextColor(oldColour);
    dc.SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
}

void CProgressPane::OnLButtonDown(UINT flags, CPoint point)
{
    // The pause button is the left 40 pixels, less a border of 2.
    if (point.x < 2 || point.x >= 38 || point.y < 2 || point.y >= m_size.cy - 2)
        return;
    // The click only leaves a flag. It is exchanged atomically because the status thread takes and
    // clears it in TakePauseRequest.
    InterlockedExchange(&m_pauseRequest, 1);
    Redraw();
}

LRESULT CProgressPane::OnShowPauseDialog(WPARAM, LPARAM)
{
    if (m_manager != nullptr)
        m_manager->ShowPauseDialog();
    return 0;
}

// ---- CTextPane -----------------------------------------------------------------------------

CTextPane::CTextPane(int width) : CBaseStatusPane(kBlankBitmaps, 1), m_width(width)
{
    CreatePaneFont(m_font);
}

// Does not compare with the old text, so each call repaints.
void CTextPane::SetText(const char* text)
{
    StoreText(m_text, text);
    Redraw();
}

void CTextPane::Draw(CDC& dc)
{
    Blit(dc, 0, 0, 0, m_size.cx, m_size.cy, 0, 0);
    char text[kTextSize];
    GetText(text);
    if (!text[0])
        return;
    HGDIOBJ oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    ::TextOutA(dc, 5, 3, text, lstrlenA(text));
    dc.SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
}

// ---- CMeterPane ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMeterPane, CBaseStatusPane)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMeterPane::CMeterPane() : CBaseStatusPane(kMeterBitmaps, 1)
{
    CreatePaneFont(m_font);
}

void CMeterPane::SetFormat(const char* format, int mode)
{
    // The format must fit the mode: FormatText passes it one int in mode 1 and two in mode 2.
    StoreText(m_format, format);
    m_mode = mode == 1 || mode == 2 ? mode : 1;
    Redraw();
}

void CMeterPane::SetValue(int value)
{
    if (value == m_value)
        return;
    m_value = value;
    Redraw();
}

void CMeterPane::SetValues(int value, int second)
{
    if (value == m_value && second == m_second)
        return;
    m_value = value;
    m_second = second;
    Redraw();
}

void CMeterPane::SetMaximum(int maximum)
{
    // Together with the initial 100 this keeps the maximum above zero, which BarLength needs for
    // its clamp and division.
    if (maximum <= 0 || maximum == m_maximum)
        return;
    m_maximum = maximum;
    Redraw();
}

void CMeterPane::FormatText(char* out) const
{
    char format[kTextSize];
    CopyText(format, m_format);
    // The formats are the pane's own ("%d%%", "voices %d - peak %d", "memory %d%%").
    if (m_mode == 1)
        snprintf(out, kTextSize, format, int(m_value));
    else if (m_mode == 2)
        snprintf(out, kTextSize, format, int(m_value), int(m_second));
    else
        lstrcpynA(out, "****", kTextSize);
}

int CMeterPane::BarLength() const
{
    // Read once, so the clamp and the division use the same maximum even if the status thread
    // changes it in between.
    const int maximum = m_maximum;
    // A value above the maximum fills the bar, while the text still shows the real number.
    const int value = std::clamp(int(m_value), 0, maximum);
    // Widened to 64 bits so that the product cannot overflow. 32 of 64 over 119 pixels gives 59.
    return int(int64_t(value) * m_size.cx / maximum);
}

void CMeterPane::Draw(CDC& dc)
{
    Blit(dc, 0, 0, 0, m_size.cx, m_size.cy, 0, 0);
    Blit(dc, 0, 0, 0, BarLength(), m_size.cy, 0, kBarRow);
    char text[kTextSize];
    FormatText(text);
    HGDIOBJ oldFont = m_font.GetSafeHandle() != nullptr ? dc.SelectObject(&m_font) : nullptr;
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    CRect rect(0, 2, m_size.cx, m_size.cy);
    dc.DrawText(text, -1, &rect, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.SetBkMode(oldMode);
    if (oldFont != nullptr)
        dc.SelectObject(oldFont);
}

void CMeterPane::OnLButtonDown(UINT flags, CPoint point)
{
    // Any meter resets the engine's figures.
    if (m_manager != nullptr && m_manager->GetEngine() != nullptr)
        m_manager->GetEngine()->Reset(1);
}

// ---- CLevelsPane ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLevelsPane, CBaseStatusPane)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CLevelsPane::CLevelsPane() : CBaseStatusPane(kLevelsBitmaps, 1) {}

void CLevelsPane::OnLButtonDown(UINT flags, CPoint point)
{
    // The pane's parent is the status bar, and the bar's parent is the editor.
    HWND bar = ::GetParent(m_hWnd);
    HWND editor = bar != nullptr ? ::GetParent(bar) : nullptr;
    if (editor != nullptr)
        ::PostMessage(editor, UWM_SHOW_METER_BRIDGE, 1, 0);
}

void CLevelsPane::SetLevels(int left, int right)
{
    auto fall = [](int shown, int level) {
        // A rise shows at once, a fall in steps: from 100, level 120 gives 120 but level 20 gives
        // 96. Near the bottom the clamped level wins, so 3 goes to 0 and not to -1.
        return std::max(std::clamp(level, 0, kMaxLevel), shown - kLevelFall);
    };
    const int newLeft = fall(m_left, left);
    const int newRight = fall(m_right, right);
    if (newLeft == m_left && newRight == m_right)
        return;
    m_left = newLeft;
    m_right = newRight;
    Redraw();
}

int CLevelsPane::BarLength(int level, int width)
{
    if (level <= 0)
        return 0;
    if (level >= kMaxLevel)
        return width;
    // The width plays no part between the two ends: level 1 gives 3 pixels, 64 gives 56 and 126
    // gives 108, then 127 jumps to the full width.
    return level * 106 / 127 + 3;
}

void CLevelsPane::Draw(CDC& dc)
{
    Blit(dc, 0, 0, 0, m_size.cx, 16, 0, 0);
    // Source rows 16 to 23 hold the filled left bar and rows 24 to 31 the right one.
    Blit(dc, 0, 0, 0, BarLength(m_left, m_size.cx), 8, 0, 16);
    Blit(dc, 0, 0, 8, BarLength(m_right, m_size.cx), 8, 0, 24);
}

// ---- CPortStatusPane -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPortStatusPane, CBaseStatusPane)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CPortStatusPane::CPortStatusPane() : CBaseStatusPane(kPortBitmaps, 2) {}

// `engine` must not be null here, unlike in Click.
void CPortStatusPane::Refresh(IStatusEngine* engine)
{
    bool changed = false;
    // Zeroed because the result of GetPortMap is not tested; a port with a zero map is drawn as
    // row 0 unless it is active.
    uint8_t map[kPorts] = {};
    engine->GetPortMap(map);
    uint8_t activity[kPorts] = {};
    // Taking the activity clears it in the engine, so a second reader would miss what this call
    // has seen.
    engine->TakePortActivity(activity);
    for (int port = 0; port < kPorts; ++port) {
        const bool open = engine->IsPortOpen(port);
        // `|=` evaluates its right side each time. With `||` the counters of later ports would
        // stop as soon as one change was found.
        changed |= StepActivity(m_activity[port], activity[port]);
        changed |= open != m_open[port] || map[port] != m_map[port];
        m_open[port] = open;
        m_map[port] = map[port];
    }
    changed |= StepInputsAndBlink(engine, m_inputsOpen, m_blink, m_refreshCount);
    if (changed)
        Redraw();
}

int CPortStatusPane::LightRow(int port) const
{
    if (m_activity[port] > 0)
        return 1;
    // Port 3 on its own has the map 8; linked by Click it has 9 and falls through to row 0.
    if (m_map[port] == uint8_t(1u << port))
        return m_open[port] ? 2 : 3;
    return 0;
}

void CPortStatusPane::Draw(CDC& dc)
{
    // Open inputs show the lower half steadily; closed ones alternate between the halves with the
    // blink.
    Blit(dc, 0, 0, 0, m_size.cx, m_size.cy, 0, m_inputsOpen || m_blink ? 16 : 0);
    // The light bitmap is a grid of 12-pixel tiles, a column per port and a row per state. Port 3
    // in row 2 is copied from (36, 24) to x 110.
    for (int port = 0; port < kPorts; ++port)
        Blit(dc, 1, kLightsX + kLightStep * port, 3, 12, 12, 12 * port, 12 * LightRow(port));
}

void CPortStatusPane::Click(IStatusEngine* engine, int x)
{
    if (engine == nullptr)
        return;
    if (x < kLightsX) {
        engine->SetMidiInputsOpen(!engine->AreMidiInputsOpen());
        return;
    }
    // The 6 pixels after a light belong to it as well: x from 92 to 109 is port 2.
    const int port = (x - kLightsX) / kLightStep;
    // Port 0's light does nothing.
    if (port < 1 || port >= kPorts)
        return;
    uint8_t map[kPorts] = {};
    // Without a map nothing is written back, so the zeros above do not reach the engine.
    if (!engine->GetPortMap(map))
        return;
    const uint8_t own = uint8_t(1u << port);
    // A link is kept at both ends. For port 2, maps of 4 and, at port 0, 1 both become 5; the next
    // click restores 4 and 1. A map other than the port's own bit counts as linked.
    if (map[port] == own) {
        map[port] = uint8_t(own | 1);
        map[0] = uint8_t(map[0] | own);
    } else {
        map[port] = own;
        map[0] = uint8_t(map[0] & ~own);
    }
    // The pane's own fields stay as they are; the lights follow at the next Refresh.
    engine->SetPortMap(map);
}

void CPortStatusPane::OnLButtonDown(UINT flags, CPoint point)
{
    Click(m_manager != nullptr ? m_manager->GetEngine() : nullptr, point.x);
}

// ---- CSinglePortStatusPane -----------------------------------------------------------------

CSinglePortStatusPane::CSinglePortStatusPane() : CBaseStatusPane(kSinglePortBitmaps, 1) {}

void CSinglePortStatusPane::Refresh(IStatusEngine* engine)
{
    // Sized for all ports because the engine fills all eight bytes, though only port 0 is shown.
    // The other ports' activity is cleared along with it.
    uint8_t activity[IStatusEngine::kPorts] = {};
    engine->TakePortActivity(activity);
    bool changed = StepActivity(m_activity, activity[0]);
    changed |= StepInputsAndBlink(engine, m_inputsOpen, m_blink, m_refreshCount);
    if (changed)
        Redraw();
}

void CSinglePortStatusPane::Draw(CDC& dc)
{
    Blit(dc, 0, 0, 0, m_size.cx, m_size.cy, 0, m_inputsOpen || m_blink ? 16 : 0);
    dc.FillSolidRect(57, 4, 10, 10, m_activity > 0 ? RGB(0, 255, 0) : RGB(128, 128, 128));
}
