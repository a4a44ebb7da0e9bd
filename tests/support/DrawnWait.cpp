#include "tests/support/DrawnWait.h"

#include "tests/support/WindowShot.h"

#include <cstdio>
#include <vector>

namespace shot {

namespace {

DrawnWaitReport g_report = nullptr;

// A message nobody sends, looked for and left in the queue: finding nothing, the thread
// counts as idle, and Wine hands every window surface of the process to the X server.
constexpr UINT kNeverSent = WM_USER + 0x7A55;

void HandToServer()
{
    MSG msg;
    ::PeekMessage(&msg, reinterpret_cast<HWND>(-1), kNeverSent, kNeverSent, PM_NOREMOVE);
}

// The pause between two looks: the windows' threads and the X server get on meanwhile.
void NextLook()
{
    HandToServer();
    ::Sleep(5);
}

std::string WindowName(HWND wnd)
{
    char className[64] = {};
    char text[64] = {};
    ::GetClassNameA(wnd, className, sizeof(className));
    ::GetWindowTextA(wnd, text, sizeof(text));
    char line[200];
    std::snprintf(line, sizeof(line), "%p (class \"%s\", \"%s\")", static_cast<void*>(wnd), className, text);
    return line;
}

BOOL CALLBACK NoteUnpainted(HWND wnd, LPARAM into)
{
    if (::IsWindowVisible(wnd) && ::GetUpdateRect(wnd, nullptr, FALSE))
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(wnd);
    return TRUE;
}

// The visible windows of the tree under root that still have something to paint.
std::vector<HWND> Unpainted(HWND root)
{
    // Windows of this thread paint now; another thread's get their WM_PAINT sent.
    ::RedrawWindow(root, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::vector<HWND> unpainted;
    NoteUnpainted(root, reinterpret_cast<LPARAM>(&unpainted));
    ::EnumChildWindows(root, NoteUnpainted, reinterpret_cast<LPARAM>(&unpainted));
    return unpainted;
}

// A captured picture's pixels, read from its memory.
class CPixels
{
public:
    explicit CPixels(HBITMAP bitmap) : m_bitmap(bitmap)
    {
        DIBSECTION section{};
        if (bitmap != nullptr && ::GetObject(bitmap, sizeof(section), &section) == sizeof(section)) {
            m_bits = static_cast<const BYTE*>(section.dsBm.bmBits);
            m_stride = section.dsBm.bmWidthBytes;
            m_width = section.dsBm.bmWidth;
            m_height = section.dsBm.bmHeight;
        }
    }
    ~CPixels()
    {
        if (m_bitmap != nullptr)
            ::DeleteObject(m_bitmap);
    }
    CPixels(const CPixels&) = delete;
    CPixels& operator=(const CPixels&) = delete;

    bool Read() const { return m_bits != nullptr; }
    COLORREF At(int x, int y) const
    {
        if (m_bits == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height)
            return CLR_INVALID;
        const BYTE* pixel = m_bits + size_t(y) * size_t(m_stride) + size_t(x) * 4;
        return RGB(pixel[2], pixel[1], pixel[0]);
    }

private:
    HBITMAP m_bitmap;
    const BYTE* m_bits = nullptr;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
};

BOOL CALLBACK NoteShown(HWND wnd, LPARAM into)
{
    if (::IsWindowVisible(wnd) && !::IsIconic(wnd))
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(wnd);
    return TRUE;
}

bool HoldsPoint(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Where the screen over the area differs from what the windows over it drew; empty when
// it shows all of it. The top-level windows are listed from the top down, and each is
// compared where none above it lies.
std::string Difference(const RECT& area)
{
    std::vector<HWND> windows;
    ::EnumWindows(NoteShown, reinterpret_cast<LPARAM>(&windows));
    HDC screenDc = ::GetDC(nullptr);
    const CPixels screen(
        CopyArea(screenDc, area.left, area.top, area.right - area.left, area.bottom - area.top));
    ::ReleaseDC(nullptr, screenDc);
    if (!screen.Read())
        return "the screen could not be read";
    std::vector<RECT> above;
    for (HWND wnd : windows) {
        RECT whole;
        if (!::GetWindowRect(wnd, &whole))
            continue;
        RECT client;
        ::GetClientRect(wnd, &client);
        ::MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
        RECT compared;
        if (!::IntersectRect(&compared, &client, &area)) {
            above.push_back(whole);
            continue;
        }
        // Another program's window keeps its picture in that program. A layered window
        // drawn with per-pixel alpha (UpdateLayeredWindow) keeps none to compare with;
        // with a colour key, those pixels show what lies beneath.
        DWORD process = 0;
        ::GetWindowThreadProcessId(wnd, &process);
        COLORREF key = CLR_INVALID;
        bool compare = process == ::GetCurrentProcessId();
        if (compare && (::GetWindowLongPtr(wnd, GWL_EXSTYLE) & WS_EX_LAYERED) != 0) {
            COLORREF layeredKey = 0;
            BYTE alpha = 0;
            DWORD flags = 0;
            if (!::GetLayeredWindowAttributes(wnd, &layeredKey, &alpha, &flags))
                compare = false;
            else if ((flags & LWA_COLORKEY) != 0)
                key = layeredKey;
        }
        HRGN region = ::CreateRectRgn(0, 0, 0, 0);
        const bool shaped = ::GetWindowRgn(wnd, region) != ERROR;
        if (compare) {
            // Read from the window's own surface, as CaptureWindow reads it.
            HDC dc = ::GetWindowDC(wnd);
            const CPixels drawn(CopyArea(dc, compared.left - whole.left, compared.top - whole.top,
                                         compared.right - compared.left, compared.bottom - compared.top));
            ::ReleaseDC(wnd, dc);
            for (int y = compared.top; y < compared.bottom; ++y) {
                for (int x = compared.left; x < compared.right; ++x) {
                    bool covered = false;
                    for (const RECT& r : above)
                        covered = covered || HoldsPoint(r, x, y);
                    if (covered || (shaped && !::PtInRegion(region, x - whole.left, y - whole.top)))
                        continue;
                    const COLORREF want = drawn.At(x - compared.left, y - compared.top);
                    if (want == key)
                        continue;
                    const COLORREF shown = screen.At(x - area.left, y - area.top);
                    if (want != shown) {
                        ::DeleteObject(region);
                        char line[160];
                        std::snprintf(
                            line, sizeof(line), " drew %06lX at (%d, %d) of the screen, which shows %06lX",
                            static_cast<unsigned long>(want), x, y, static_cast<unsigned long>(shown));
                        return std::string("the window ").append(WindowName(wnd)).append(line);
                    }
                }
            }
        }
        ::DeleteObject(region);
        above.push_back(whole);
    }
    return {};
}

} // namespace

bool WaitUntilDrawn(HWND wnd, std::string* why)
{
    HWND root = ::GetAncestor(wnd, GA_ROOT);
    if (root == nullptr)
        root = wnd;
    const DWORD started = ::GetTickCount();
    for (;;) {
        const std::vector<HWND> unpainted = Unpainted(root);
        if (unpainted.empty()) {
            HandToServer();
            return true;
        }
        if (::GetTickCount() - started >= kDrawnWaitMs) {
            if (why != nullptr) {
                char head[64];
                std::snprintf(head, sizeof(head), "still not painted after %lu s:",
                              static_cast<unsigned long>(kDrawnWaitMs / 1000));
                why->assign(head);
                for (HWND w : unpainted)
                    why->append(" ").append(WindowName(w));
            }
            return false;
        }
        NextLook();
    }
}

bool WaitUntilOnScreen(const RECT& area, std::string* why)
{
    RECT screen = {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
    screen.right = screen.left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    screen.bottom = screen.top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    RECT shown;
    if (!::IntersectRect(&shown, &area, &screen))
        return true;
    const DWORD started = ::GetTickCount();
    for (;;) {
        std::vector<HWND> windows;
        ::EnumWindows(NoteShown, reinterpret_cast<LPARAM>(&windows));
        std::string difference;
        for (HWND wnd : windows) {
            // This thread's windows are painted here; another thread's, which may be
            // waiting for this one, are compared as they stand.
            RECT r;
            if (::GetWindowThreadProcessId(wnd, nullptr) == ::GetCurrentThreadId() &&
                ::GetWindowRect(wnd, &r) && ::IntersectRect(&r, &r, &shown) && !Unpainted(wnd).empty()) {
                difference.assign("the window ")
                    .append(WindowName(wnd))
                    .append(" has still something to paint");
                break;
            }
        }
        if (difference.empty()) {
            HandToServer();
            difference = Difference(shown);
            if (difference.empty())
                return true;
        }
        if (::GetTickCount() - started >= kDrawnWaitMs) {
            if (why != nullptr) {
                char head[80];
                std::snprintf(head, sizeof(head), "the screen does not show what was drawn after %lu s: ",
                              static_cast<unsigned long>(kDrawnWaitMs / 1000));
                why->assign(head).append(difference);
            }
            return false;
        }
        NextLook();
    }
}

void SetDrawnWaitReport(DrawnWaitReport report)
{
    g_report = report;
}

void ReportNotDrawn(const std::string& why)
{
    if (g_report != nullptr)
        g_report(why.c_str());
    else
        std::fprintf(stderr, "not drawn in time: %s\n", why.c_str());
}

} // namespace shot
