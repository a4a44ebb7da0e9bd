#include "tools/smoke/EditorShot.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/TextContrast.h"
#include "tests/support/WindowShot.h"

namespace {

constexpr const char* kHostClass = "VxiSmokeHostWindow";

LRESULT CALLBACK HostProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(wnd, message, wParam, lParam);
}

// Pumps the host's messages and idles the editor as a host's timer does, for `ms`.
void Idle(AEffect* effect, DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        Sleep(30);
    }
}

int Luminance(COLORREF c)
{
    return (299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c)) / 1000;
}

// Pixels of the area that stand out from its most common brightness as text does.
int InkPixels(HBITMAP picture, const RECT& area)
{
    std::vector<int> levels;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const COLORREF c = shot::PixelAt(picture, x, y);
            if (c != CLR_INVALID)
                levels.push_back(Luminance(c));
        }
    if (levels.empty())
        return 0;
    std::vector<int> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const int background = sorted[sorted.size() / 2];
    return int(
        std::count_if(levels.begin(), levels.end(), [&](int l) { return std::abs(l - background) > 90; }));
}

struct tLook
{
    HWND host;
    HBITMAP picture;
    RECT client;
    int windows = 0;
    int labels = 0;
    int withText = 0;
    bool verbose = false;
};

BOOL CALLBACK LookAtChild(HWND child, LPARAM param)
{
    auto* look = reinterpret_cast<tLook*>(param);
    ++look->windows;
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, look->host, reinterpret_cast<POINT*>(&rect), 2);
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    const bool inView = IsWindowVisible(child) && rect.left >= 0 && rect.top >= 0 &&
                        rect.right <= look->client.right && rect.bottom <= look->client.bottom &&
                        rect.right - rect.left >= 8 && rect.bottom - rect.top >= 8;
    if (look->verbose)
        printf("  %-28s %4ld %4ld %4ld %4ld %s \"%s\"\n", cls, rect.left, rect.top, rect.right, rect.bottom,
               inView ? "in view" : "", text);
    // The toolkit names its windows by their class, and the strips name their controls for
    // screen readers ("Instrument button", "First controller selector"). The wide buttons
    // (the strips' names, their controller and output choices, the toolbar's items) carry
    // a caption: inside their frame, and left of the menu arrow some of them have, text is
    // the only ink.
    const size_t length = strlen(text);
    const auto endsWith = [&](const char* tail) {
        const size_t n = strlen(tail);
        return length > n && strcmp(text + length - n, tail) == 0;
    };
    const bool button = strcmp(text, "CButtonControl") == 0 || endsWith(" button") || endsWith(" selector");
    if (inView && button && rect.right - rect.left >= 50 && rect.bottom - rect.top >= 14) {
        const RECT inside = {rect.left + 3, rect.top + 3, rect.right - 16, rect.bottom - 3};
        ++look->labels;
        if (InkPixels(look->picture, inside) >= 6)
            ++look->withText;
    }
    return TRUE;
}

} // namespace

HWND MakeSmokeHostWindow(int width, int height)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kHostClass;
    RegisterClassA(&wc);
    RECT frame = {0, 0, width, height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRect(&frame, style, FALSE);
    return CreateWindowA(kHostClass, "smoke host", style | WS_VISIBLE, 0, 0, frame.right - frame.left,
                         frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
}

bool OpenEditorAndLook(AEffect* effect, const char* pictureName, tEditorShot& shot, std::string& error)
{
    ERect* rect = nullptr;
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    if (!rect || rect->right - rect->left < 100 || rect->bottom - rect->top < 100) {
        error = "effEditGetRect gave no editor size";
        return false;
    }
    shot.width = rect->right - rect->left;
    shot.height = rect->bottom - rect->top;
    // The plug-in's text is checked for contrast when the picture is kept.
    shot::WatchText();
    HWND host = MakeSmokeHostWindow(shot.width, shot.height);
    if (!host) {
        error = "the host window could not be made";
        return false;
    }
    if (effect->dispatcher(effect, effEditOpen, 0, 0, host, 0.0f) == 0 ||
        FindWindowExA(host, nullptr, nullptr, nullptr) == nullptr) {
        DestroyWindow(host);
        error = "effEditOpen made no window inside the host's";
        return false;
    }
    Idle(effect, 2000);

    tLook look;
    look.host = host;
    look.verbose = getenv("VXI_SMOKE_VERBOSE") != nullptr;
    GetClientRect(host, &look.client);
    // The editor's own window sits at the host's client origin: its picture is the client's.
    look.picture = shot::CaptureWindow(FindWindowExA(host, nullptr, nullptr, nullptr));
    EnumChildWindows(host, LookAtChild, reinterpret_cast<LPARAM>(&look));
    shot.windows = look.windows;
    shot.labelsLookedAt = look.labels;
    shot.labelsWithText = look.withText;
    // False too when text in it is below the least contrast (each such text printed).
    const bool kept = shot::SavePng("smoke", pictureName, look.picture);
    shot.picture = std::string("screenshots\\smoke\\") + pictureName + ".png";
    if (look.picture)
        DeleteObject(look.picture);

    effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    const bool emptied = FindWindowExA(host, nullptr, nullptr, nullptr) == nullptr;
    DestroyWindow(host);
    if (!emptied) {
        error = "effEditClose left windows inside the host's";
        return false;
    }
    if (shot.windows < 50) {
        error = "the editor shows only " + std::to_string(shot.windows) + " windows";
        return false;
    }
    if (shot.labelsLookedAt < 20 || shot.labelsWithText * 10 < shot.labelsLookedAt * 9) {
        error = "text is drawn in only " + std::to_string(shot.labelsWithText) + " of the " +
                std::to_string(shot.labelsLookedAt) + " buttons with a caption (" + shot.picture + ")";
        return false;
    }
    if (!kept) {
        error = "the picture " + shot.picture + " was not written, or shows text that cannot be read";
        return false;
    }
    return true;
}
