#include "ToolkitTestSupport.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace tktest {

namespace {

// GDI+ for the whole run, as the plug-in starts it before any window draws.
class GdiplusEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&m_token, &input, nullptr));
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(m_token); }

private:
    ULONG_PTR m_token = 0;
};

[[maybe_unused]] ::testing::Environment* const gGdiplus =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

} // namespace

void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
}

bool CFillWnd::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner)
{
    return CreateEx(0, nullptr, TEXT("CFillWnd"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent, id,
                    nullptr, owner) != FALSE;
}

void CFillWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    draws.push_back({clip != nullptr, clip != nullptr ? *clip : RECT{}});
    RECT rc;
    GetClientRect(&rc);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    graphics->FillRectangle(&brush, Gdiplus::Rect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
}

LRESULT CRecordingWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= UWM_POPUP_CLOSING || message == WM_NOTIFY || message == WM_LBUTTONDOWN ||
        message == WM_KEYDOWN) {
        UINT code = 0;
        if (message == WM_NOTIFY)
            code = reinterpret_cast<NMHDR*>(lParam)->code;
        seen.push_back({message, wParam, lParam, code});
        if (message == UWM_BUTTON_STATE && answers)
            return reply;
    }
    return CFillWnd::WindowProc(message, wParam, lParam);
}

std::vector<CRecordingWnd::Seen> CRecordingWnd::Take(UINT message)
{
    std::vector<Seen> taken;
    for (const Seen& s : seen) {
        if (s.message == message)
            taken.push_back(s);
    }
    return taken;
}

DWORD Probe(const CXS3BaseWnd& root, int x, int y)
{
    const COffscreenDib* dib = root.GetBackBuffer();
    if (dib == nullptr || x < 0 || x >= dib->GetWidth())
        return 0xFFFFFFFF;
    const DWORD* row = dib->GetRow(y);
    return row != nullptr ? (row[x] & 0xFFFFFF) : 0xFFFFFFFF;
}

} // namespace tktest
