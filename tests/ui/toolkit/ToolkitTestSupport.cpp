/*
 * Gives the toolkit tests a running GDI+, small windows that record what happens to them, and ways
 * to read a root's back buffer as pixels or as a PNG file. GDI+ is started by a global test
 * environment, so tests can draw without starting it themselves. Saving a back buffer also judges
 * the text drawn since the last watch began and then starts a new watch, so a picture answers for
 * its own text. Temporary image files are tied to the lifetime of an object that removes them
 * again.
 */
#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include "tests/support/TextContrast.h"
#include "ui/toolkit/SkinColors.h"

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
    void TearDown() override
    {
        // As the plug-in does when it shuts GDI+ down.
        DeleteSkinColors();
        Gdiplus::GdiplusShutdown(m_token);
    }

private:
    // Filled by GdiplusStartup and handed back to GdiplusShutdown.
    ULONG_PTR m_token = 0;
};

// Registered while statics are initialised, before the tests run. GoogleTest owns the environment
// and deletes it; the pointer exists just to make the call happen.
[[maybe_unused]] ::testing::Environment* const gGdiplus =
    ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

} // namespace

// Handles what is queued for this thread's windows and returns once the queue is empty, without
// waiting. Key messages aren't translated, so a posted WM_KEYDOWN brings no WM_CHAR.
void Pump()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
}

// Without WS_VISIBLE the host stays hidden, and so do the children in it.
bool CreateHost(CWnd& host)
{
    return host.CreateEx(0, nullptr, TEXT("host"), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 400, 300, nullptr,
                         nullptr) != FALSE;
}

bool CFillWnd::Create(const RECT& rect, CWnd* parent, UINT id, CXS3BaseWnd* owner)
{
    return CreateEx(0, nullptr, TEXT("CFillWnd"), WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, parent, id,
                    nullptr, owner) != FALSE;
}

void CFillWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    // Logs the call before painting. A missing clip is kept as false with an empty rectangle,
    // which tells it apart from a real clip that is empty.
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
        // The code is copied now because the NMHDR belongs to the sender and may be gone after the
        // call; the stored lParam shouldn't be followed later.
        if (message == WM_NOTIFY)
            code = reinterpret_cast<NMHDR*>(lParam)->code;
        seen.push_back({message, wParam, lParam, code});
        // With answers set, the test's reply replaces the base class's handling; the message has
        // been recorded by then in either case.
        if (message == UWM_BUTTON_STATE && answers)
            return reply;
    }
    return CFillWnd::WindowProc(message, wParam, lParam);
}

// Returns copies in order of arrival and leaves seen as it is, so a second call finds the same
// entries again.
std::vector<CRecordingWnd::Seen> CRecordingWnd::Take(UINT message)
{
    std::vector<Seen> taken;
    for (const Seen& s : seen) {
        if (s.message == message)
            taken.push_back(s);
    }
    return taken;
}

// Pixels are masked to 24 bits, so 0xFFFFFFFF can't be a colour and marks a missing buffer or a
// point outside it.
DWORD Probe(const CXS3BaseWnd& root, int x, int y)
{
    const COffscreenDib* dib = root.GetBackBuffer();
    if (dib == nullptr || x < 0 || x >= dib->GetWidth())
        return 0xFFFFFFFF;
    const DWORD* row = dib->GetRow(y);
    return row != nullptr ? (row[x] & 0xFFFFFF) : 0xFFFFFFFF;
}

namespace {

// The system's PNG encoder.
const CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

} // namespace

bool WriteSolidPng(const std::wstring& path, int width, int height, Gdiplus::ARGB colour)
{
    Gdiplus::Bitmap bitmap(width, height, PixelFormat32bppARGB);
    {
        // The inner block ends the Graphics before the bitmap is saved.
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(Gdiplus::Color(colour));
    }
    return bitmap.Save(path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

bool SaveBackBuffer(const CXS3BaseWnd& root, const std::wstring& path)
{
    const COffscreenDib* dib = root.GetBackBuffer();
    if (dib == nullptr || dib->GetWidth() <= 0 || dib->GetHeight() <= 0)
        return false;
    Gdiplus::Bitmap bitmap(dib->GetWidth(), dib->GetHeight(), PixelFormat32bppRGB);
    for (int y = 0; y < dib->GetHeight(); ++y) {
        const DWORD* row = dib->GetRow(y);
        // The buffer's top byte is dropped and replaced by full opacity.
        for (int x = 0; x < dib->GetWidth(); ++x)
            bitmap.SetPixel(x, y, Gdiplus::Color(0xFF000000 | (row[x] & 0xFFFFFF)));
    }
    const bool saved = bitmap.Save(path.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
    // Every picture kept is also a check that its text can be read.
    const std::string picture(path.begin(), path.end());
    // Runs even if the write failed, so the new watch below starts from a finished one.
    const bool legible = shot::TextIsLegible(picture.c_str());
    shot::WatchText();
    return saved && legible;
}

std::wstring SaveScreenshot(const CXS3BaseWnd& root, const std::wstring& name)
{
    // The build tree holds the program's folder; the shots go beside it.
    const std::wstring program = ProgramFolder();
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/")) + L"\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\ui_toolkit";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + name + L".png";
    return SaveBackBuffer(root, path) ? path : std::wstring();
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

CLooseImage::CLooseImage(const std::wstring& folder, const std::wstring& name, int width, int height,
                         Gdiplus::ARGB colour)
    : m_folder(folder)
{
    // CreateDirectoryW also returns FALSE for a folder that is already there, so the flags mark
    // just the folders made here and the destructor leaves others alone.
    m_madeRes = ::CreateDirectoryW((folder + L"\\res").c_str(), nullptr) != FALSE;
    m_madePngs = ::CreateDirectoryW((folder + L"\\res\\pngs").c_str(), nullptr) != FALSE;
    m_file = folder + L"\\res\\pngs\\" + name;
    m_written = WriteSolidPng(m_file, width, height, colour);
}

// Works from the inside out, because RemoveDirectoryW removes empty folders only.
CLooseImage::~CLooseImage()
{
    ::DeleteFileW(m_file.c_str());
    if (m_madePngs)
        ::RemoveDirectoryW((m_folder + L"\\res\\pngs").c_str());
    if (m_madeRes)
        ::RemoveDirectoryW((m_folder + L"\\res").c_str());
}

} // namespace tktest
