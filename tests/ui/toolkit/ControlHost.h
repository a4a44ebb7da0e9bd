// A place to put controls under test: a hidden host window with a buffer root of a
// light colour that records what its children tell it, helpers that press and drag with
// the mouse by messages, and a scope that holds a modifier key down.
#pragma once

#include "tests/ui/toolkit/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tktest {

constexpr Gdiplus::ARGB kHostColour = 0xFFD8D8D0;

class ControlHost : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The lParams of one message as the root received it, in order.
    std::vector<LPARAM> Params(UINT message);
    // What was posted (not yet delivered) is delivered; then the lParams of message.
    std::vector<LPARAM> PostedParams(UINT message);
    std::vector<UINT> NotifyCodes();

    CWnd host;
    std::unique_ptr<CRecordingWnd> root; // 400 x 240
};

void Press(CWnd& wnd, int x, int y, UINT flags = MK_LBUTTON);
void Move(CWnd& wnd, int x, int y, UINT flags = MK_LBUTTON);
void Release(CWnd& wnd, int x, int y);

// Holds a key down for GetKeyState on this thread while it lives.
class CKeyHeld
{
public:
    explicit CKeyHeld(int key);
    ~CKeyHeld();
    CKeyHeld(const CKeyHeld&) = delete;
    CKeyHeld& operator=(const CKeyHeld&) = delete;

private:
    BYTE m_saved[256] = {};
};

// The colour of the alpha-blended ARGB over an opaque background, as 0xRRGGBB.
DWORD Blend(Gdiplus::ARGB over, Gdiplus::ARGB under);
// Whether two 0xRRGGBB colours are within tolerance per channel.
bool Near(DWORD a, DWORD b, int tolerance = 3);
// The darkest pixel (smallest channel sum) of a rectangle of the root's buffer.
int DarkestSum(const CXS3BaseWnd& root, const RECT& area);

} // namespace tktest
