// The view that stands for the instrument's editor inside the host's plug-in window:
// made by the view factory "NoUIView"; when the host redraws it, the wrapper redraws
// that area of the editor window.
#pragma once

#include "platform/rtas/PlugInView.h"

class IVstPlugin;

constexpr const char kVstViewFactoryName[] = "NoUIView";

class CVstView : public CCustomView
{
public:
    using CCustomView::CCustomView;
    void SetPlugin(IVstPlugin* plugin) { m_plugin = plugin; }
    IVstPlugin* GetPlugin() const { return m_plugin; }
    void Update() override;

    // The view factory.
    static CCustomView* Create(const tPlugInRect& rect);

private:
    IVstPlugin* m_plugin = nullptr;
};
