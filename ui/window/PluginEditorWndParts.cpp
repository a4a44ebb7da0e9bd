// CPluginEditorWnd as its loads, floating windows and engine relay see it: each call is
// handed to the window's child or to the part that answers it.
#include "ui/window/PluginEditorWnd.h"

#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/LoadedAdapter.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"

CWnd& CPluginEditorWnd::Window()
{
    return *this;
}

void CPluginEditorWnd::BeginLoadingStatus(CXSLoader* loader)
{
    m_statusMgr.BeginLoading(loader);
}

void CPluginEditorWnd::EndLoadingStatus()
{
    m_statusMgr.EndLoading();
}

void CPluginEditorWnd::ApplyPerformanceUiState()
{
    m_state->ApplyPerformanceUiState();
}

bool CPluginEditorWnd::IsLoadingStatus() const
{
    return m_statusMgr.IsLoading();
}

void CPluginEditorWnd::RelayoutRack()
{
    UpdateRack(kRackUpdateRelayout, 0);
}

ILoadedInstruments* CPluginEditorWnd::GetLoadedInstruments()
{
    if (m_rackLink == nullptr)
        return nullptr;
    if (m_loadedLink == nullptr)
        m_loadedLink = std::make_unique<CEditorLoadedLink>(this, m_rackLink.get());
    return m_loadedLink.get();
}

void CPluginEditorWnd::UpdateRack(int code, uint32_t argument)
{
    if (m_rack != nullptr)
        m_rack->Update(code, argument);
}

void CPluginEditorWnd::ApplyRackAutoExpand(bool expanded)
{
    if (m_rack != nullptr)
        m_rack->ApplyAutoExpand(expanded);
}

void CPluginEditorWnd::UpdateToolbarItems()
{
    // Update 1: the Edit and effect items follow what the current instrument now is.
    if (m_toolbar != nullptr)
        m_toolbar->UpdateItems(1);
}

void CPluginEditorWnd::RefreshStatusTexts()
{
    m_statusMgr.RefreshStaticTexts();
}

void CPluginEditorWnd::SetLevelMasks(uint32_t outputs, uint32_t buses)
{
    m_statusMgr.SetLevelMasks(outputs, buses);
}

IRackEngine* CPluginEditorWnd::GetRackEngine()
{
    return m_rackLink.get();
}

int CPluginEditorWnd::GetSelectedChannel() const
{
    return m_selection->GetSelectedChannel();
}

CLXInstrument* CPluginEditorWnd::BeforeUnload(uint32_t key)
{
    return m_selection->BeforeUnload(key);
}

bool CPluginEditorWnd::IsEditPageShown() const
{
    return m_views->GetView() == kViewEditPage;
}

bool CPluginEditorWnd::IsEffectEditorShown() const
{
    return m_views->GetView() == kViewEffectEditor;
}

void CPluginEditorWnd::ShowRack()
{
    m_views->ShowRack();
}

void CPluginEditorWnd::ForgetOpenEffect()
{
    m_views->ForgetOpenEffect();
}

void CPluginEditorWnd::RefreshFxWnd(int code)
{
    // Shown or not: its panels let go of effects the change took away.
    CFxWnd* const fx = m_views->MadeFxWnd();
    if (fx != nullptr && fx->m_hWnd != nullptr)
        fx->Refresh(code);
}
