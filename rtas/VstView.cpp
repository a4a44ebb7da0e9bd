/*
 * Passes the view's own rectangle to the plug-in; until SetPlugin attaches one, a redraw does
 * nothing.
 */
#include "rtas/VstView.h"

#include "rtas/VstPlugin.h"

void CVstView::Update()
{
    if (m_plugin == nullptr)
        return;
    const tPlugInRect& r = GetRect();
    m_plugin->Invalidate(r.left, r.top, r.right, r.bottom);
}

CCustomView* CVstView::Create(const tPlugInRect& rect)
{
    return new CVstView(rect);
}
