/*
 * Builds the window tree for each control test and reads back what happened in it. Mouse helpers
 * send their messages synchronously, so a control's handler has finished when they return, but
 * whatever it posted waits for Pump. Colour helpers compute expected pixels and compare them with
 * the root's buffer, channel by channel.
 */
#include "tests/ui/toolkit/ControlHost.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

namespace tktest {

void ControlHost::SetUp()
{
    ASSERT_TRUE(host.CreateEx(0, nullptr, TEXT("host"), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 500, 300, nullptr,
                              nullptr));
    const tXS3WndStyle style = Style(kWndBuffered);
    root = std::make_unique<CRecordingWnd>(&style, kHostColour);
    ASSERT_TRUE(root->Create(CRect(0, 0, 400, 240), &host, 1, nullptr));
}

void ControlHost::TearDown()
{
    // Capture goes first and the queue is emptied while root still exists, so neither carries over
    // into the next test.
    if (::GetCapture() != nullptr)
        ::ReleaseCapture();
    Pump();
    root.reset();
}

std::vector<LPARAM> ControlHost::Params(UINT message)
{
    std::vector<LPARAM> params;
    for (const auto& s : root->Take(message))
        params.push_back(s.lParam);
    return params;
}

std::vector<LPARAM> ControlHost::PostedParams(UINT message)
{
    // Take leaves the records in place, so this count marks where the new ones start: with 2
    // before and 5 after pumping, the first 2 are dropped.
    const size_t before = root->Take(message).size();
    Pump();
    std::vector<LPARAM> params = Params(message);
    params.erase(params.begin(), params.begin() + static_cast<std::ptrdiff_t>(before));
    return params;
}

std::vector<UINT> ControlHost::NotifyCodes()
{
    std::vector<UINT> codes;
    for (const auto& s : root->Take(WM_NOTIFY))
        codes.push_back(s.nmCode);
    return codes;
}

void Press(CWnd& wnd, int x, int y, UINT flags)
{
    wnd.SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(x, y));
}

void Move(CWnd& wnd, int x, int y, UINT flags)
{
    wnd.SendMessage(WM_MOUSEMOVE, flags, MAKELPARAM(x, y));
}

void Release(CWnd& wnd, int x, int y)
{
    // The flags are 0 because the button is already up when this message arrives.
    wnd.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

CKeyHeld::CKeyHeld(int key)
{
    ::GetKeyboardState(m_saved);
    BYTE state[256];
    std::copy(std::begin(m_saved), std::end(m_saved), std::begin(state));
    // The high bit means down. The key indexes the table, so it must be 0 to 255.
    state[key] = 0x80;
    ::SetKeyboardState(state);
}

CKeyHeld::~CKeyHeld()
{
    ::SetKeyboardState(m_saved);
}

DWORD Blend(Gdiplus::ARGB over, Gdiplus::ARGB under)
{
    const int alpha = static_cast<int>(over >> 24);
    DWORD result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int top = static_cast<int>((over >> shift) & 0xFF);
        const int bottom = static_cast<int>((under >> shift) & 0xFF);
        // Adding 127 rounds to nearest: 255 over 128 at alpha 128 gives 49023 / 255 = 192.
        const int mixed = (top * alpha + bottom * (255 - alpha) + 127) / 255;
        result |= static_cast<DWORD>(mixed) << shift;
    }
    return result;
}

bool Near(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance)
            return false;
    }
    return true;
}

int DarkestSum(const CXS3BaseWnd& root, const RECT& area)
{
    // Starts at white, 765, which is also the result for an empty area.
    int darkest = 3 * 255;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const DWORD c = Probe(root, x, y);
            darkest =
                std::min(darkest, static_cast<int>((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)));
        }
    }
    return darkest;
}

} // namespace tktest
