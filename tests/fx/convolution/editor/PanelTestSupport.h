// What the convolution editor's panel tests share: keys held down for GetKeyState, a
// click on a control as the mouse gives it, and the editor's delivery of changed model
// values to a panel made on its own.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "fx/convolution/editor/VipPanel.h"
#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"
#include "ui/toolkit/Adornments.h"

namespace vippanel {

// Holds keys down for GetKeyState on this thread while it lives.
class CKeys
{
public:
    explicit CKeys(std::initializer_list<int> keys)
    {
        GetKeyboardState(m_saved);
        BYTE state[256];
        memcpy(state, m_saved, sizeof state);
        for (int key : keys)
            state[key] = 0x80;
        SetKeyboardState(state);
    }
    ~CKeys() { SetKeyboardState(m_saved); }
    CKeys(const CKeys&) = delete;
    CKeys& operator=(const CKeys&) = delete;

private:
    BYTE m_saved[256] = {};
};

// The test's host window made as large as its root, so that screenshots show all of it.
inline void FitHost(CWnd& host, int width, int height)
{
    ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A press and release in the middle of a control, and the messages it posted.
inline void Click(CWnd* control)
{
    RECT r{};
    ::GetClientRect(control->m_hWnd, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    ::SendMessage(control->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessage(control->m_hWnd, WM_LBUTTONUP, 0, at);
    tktest::Pump();
}

// The changed values, as the editor window hands them on: a group panel gets the
// parameters of its own group, any other panel the model's ids.
inline void Deliver(CVPulseUIData& model, CVipPanel& panel, int groupKind = -1)
{
    CParamDirtySet& dirty = model.Dirty();
    dirty.Rewind(model.GetParameterCount());
    for (int id = dirty.Next(); id >= 0; id = dirty.Next()) {
        tFXValue value;
        model.GetValue(id, value);
        if (groupKind < 0)
            panel.OnParamChanged(id, value, true);
        else if (id >= MicGroupBaseId(groupKind) && id < MicGroupBaseId(groupKind + 1))
            panel.OnParamChanged(id - MicGroupBaseId(groupKind), value, true);
    }
}

// Two 0xRRGGBB colours within `tolerance` in every channel.
inline bool Near(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    }
    return true;
}

// A window's rectangle in its parent's client coordinates.
inline RECT RectIn(HWND parent, HWND child)
{
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The box of the label ink (the panels' label colour; the smoothed edges of the text
// are left out) in an area of the root; empty when there is none.
inline RECT LabelInk(const CXS3BaseWnd& root, const RECT& area)
{
    return tktest::InkBox(root, area, [](DWORD c) { return Near(c, kVipLabelColour & 0xFFFFFF, 0x14); });
}

// A label left of `control` as the user sees it: cut to end in an ellipsis when its
// text is long, its ink between the panel's frame and the control (and right of
// `leftLimit`, panel coordinates), and its middle on the control's middle.
inline void ExpectLabelLeftOf(const CXS3BaseWnd& root, HWND panel, HWND control, CLabelAdornment& label,
                              int leftLimit, const std::string& what)
{
    RECT bounds{};
    ASSERT_TRUE(label.GetBounds(&bounds)) << what << ": never drawn";
    const RECT at = RectIn(panel, control);
    EXPECT_GE(bounds.left + at.left, leftLimit) << what << ": the label starts left of its room";
    EXPECT_LE(bounds.right + at.left, at.left) << what << ": the label runs into its control";
    const double middle = (at.top + at.bottom) / 2.0;
    EXPECT_NEAR((bounds.top + bounds.bottom) / 2.0 + at.top, middle, 2.0)
        << what << ": the label is off its row";
    // The pixels: the ink of the text, searched from left of the panel's edge to the
    // control, over the label's line.
    const RECT inRoot = RectIn(root.m_hWnd, panel);
    const RECT area{inRoot.left - 4, inRoot.top + at.top + bounds.top - 1, inRoot.left + at.left,
                    inRoot.top + at.top + bounds.bottom + 1};
    const RECT ink = LabelInk(root, area);
    ASSERT_LT(ink.left, ink.right) << what << ": no label drawn";
    EXPECT_GE(ink.left, inRoot.left + leftLimit) << what << ": the label's text leaves its room";
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, inRoot.top + middle, 2.5)
        << what << ": the text is off its row";
}

// The acoustic space panel's picture frame as the art script draws it around the picture
// area (30, 22)-(254, 148): lit left and top sides, shaded right and bottom ones, each
// with a dark line at its outer edge. Probed on all four sides of a panel whose top left
// is at `origin` in the root.
inline void ExpectPictureFrame(const CXS3BaseWnd& root, POINT origin, const char* what)
{
    constexpr DWORD kLit = 0x969CA6;
    constexpr DWORD kShade = 0x4E525A;
    struct tSide
    {
        const char* name;
        POINT body; // inside the side's border
        POINT edge; // on its outer line
        DWORD colour;
    };
    const tSide sides[] = {{"left", {27, 85}, {24, 85}, kLit},
                           {"top", {140, 19}, {140, 16}, kLit},
                           {"right", {258, 85}, {262, 85}, kShade},
                           {"bottom", {140, 150}, {140, 153}, kShade}};
    for (const tSide& side : sides) {
        const DWORD body = tktest::Probe(root, origin.x + side.body.x, origin.y + side.body.y);
        const DWORD edge = tktest::Probe(root, origin.x + side.edge.x, origin.y + side.edge.y);
        EXPECT_TRUE(Near(body, side.colour, 10))
            << what << ": no frame " << side.name << " of the picture (" << std::hex << body << ")";
        EXPECT_TRUE(Near(edge, 0x16181C, 16))
            << what << ": the frame's outer line is missing " << side.name << " (" << std::hex << edge << ")";
    }
}

} // namespace vippanel
