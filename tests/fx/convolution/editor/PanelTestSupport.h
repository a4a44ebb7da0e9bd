// What the convolution editor's panel tests share: keys held down for GetKeyState, a
// click on a control as the mouse gives it, and the editor's delivery of changed model
// values to a panel made on its own.
#pragma once

#include <windows.h>

#include <cstring>
#include <initializer_list>

#include "fx/convolution/editor/VipPanel.h"
#include "fx/convolution/model/MicGroupData.h"
#include "fx/convolution/model/VPulseUIData.h"
#include "tests/ui/toolkit/ToolkitTestSupport.h"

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

} // namespace vippanel
