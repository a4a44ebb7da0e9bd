// A decoration drawn with a window (a fill or a label, for instance). The window owns
// the adornments in its lists and deletes them with itself.
#pragma once

#include <windows.h>

namespace Gdiplus {
class Graphics;
}

class CAdornment
{
public:
    virtual ~CAdornment() = default;
    virtual void Draw(Gdiplus::Graphics* graphics, const RECT* clientRect, const RECT* clipRect) = 0;
    // The area covered, in the window's client coordinates; false when there is none.
    virtual bool GetBounds(RECT* out) = 0;
    virtual void SetVisible(bool visible) { m_visible = visible; }
    virtual bool IsVisible() { return m_visible; }

protected:
    bool m_visible = true;
};
