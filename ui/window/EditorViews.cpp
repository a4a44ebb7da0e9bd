/*
 * Switches the editor between its views and owns their window objects. SwitchView is the centre:
 * it hides the other views, records the new one, makes the edit page or effects window if needed,
 * has the window laid out and then shows the view; the layout asks back through ViewWindow and
 * ViewHeight. The open effect is a bare pointer to an object owned elsewhere, so it is looked up
 * in the plug-in manager before it is called. At teardown BeginDestroy and CloseOpenEffect belong
 * before DestroyViews, because the effect's editor lives inside the host window.
 */
#include "ui/window/EditorViews.h"

#include <algorithm>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/window/EditorConstants.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"

CWnd* CEditorViews::CreateEffectHost(const CRect& rect)
{
    auto* effectHost = new CEffectHostWnd;
    effectHost->Create(rect, &m_editor.Window(), CEditorConstants::kEffectHostId);
    m_effectHost = effectHost;
    return m_effectHost;
}

int CEditorViews::ClientWidth() const
{
    CRect client;
    m_editor.Window().GetClientRect(&client);
    return client.Width();
}

// A new effects window goes behind the edit page if that exists, otherwise behind the rack, and
// the other way round for a new edit page. The test against `view` is needed because the caller
// has already stored the new window in its member, and a window cannot be placed behind itself.
void CEditorViews::PlaceBelowRack(CWnd* view)
{
    // Under the rack and any view made before, above the effect host and the keyboard:
    // the order the views had when all were made at the open.
    CWnd* rack = m_editor.Rack();
    HWND after = rack != nullptr ? rack->m_hWnd : HWND_TOP;
    for (CWnd* made : {static_cast<CWnd*>(m_editPage), static_cast<CWnd*>(m_fxWnd)})
        if (made != nullptr && made != view && made->m_hWnd != nullptr)
            after = made->m_hWnd;
    ::SetWindowPos(view->m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Makes the page on the first successful call and returns the same one afterwards. Null comes back
// while the window, the rack or the choice is missing or once destruction has begun, so callers
// must test the result. The page's callback holds a reference to the choice object, which must
// therefore outlive the page.
CPluginEditorEditPage* CEditorViews::GetEditPage()
{
    if (m_editPage != nullptr || m_editor.Window().m_hWnd == nullptr || m_editor.Rack() == nullptr ||
        m_destroying)
        return m_editPage;
    const tXS3WndStyle pageStyle = kBufferedWndStyle;
    const CRect view(0, CEditorConstants::kViewTop, ClientWidth(),
                     CEditorConstants::kViewTop + CEditorConstants::kRackHeight);
    if (m_choice == nullptr)
        return nullptr;
    IViewsChoice& selection = *m_choice;
    auto* page = new CPluginEditorEditPage(&pageStyle, &selection.GetEditModel(), &m_editor.Window(),
                                           [&selection] { return selection.ListEditableInstruments(); });
    if (m_uiState != nullptr)
        page->SetDimensionDisplay(m_uiState->GetDimensionDisplay());
    // The editor's two gradient colours shade the keyboard and the edit page's panels alike.
    page->SetEditorLook(GetEditorTextureBrush(), CEditorConstants::kKeyboardEdgeColour,
                        CEditorConstants::kKeyboardCentreColour);
    page->Create(view, &m_editor.Window(), CEditorConstants::kEditPageId);
    // The page grows or shrinks with its dimensions editor: the keyboard and the status
    // bar move with its bottom, and the frames follow.
    page->onHeightChanged = [this] {
        // A hidden page must not move the keyboard; SwitchView lays everything out again when the
        // page is shown.
        if (m_view != CEditorConstants::kViewEditPage)
            return;
        m_layout.LayoutChildren(false);
        m_layout.FitHostFrames();
    };
    if (m_view != CEditorConstants::kViewEditPage)
        page->ShowWindow(SW_HIDE);
    m_editPage = page;
    PlaceBelowRack(page);
    return m_editPage;
}

CFxWnd* CEditorViews::GetFxWnd()
{
    if (m_fxWnd != nullptr || m_editor.Window().m_hWnd == nullptr || m_editor.Rack() == nullptr ||
        m_destroying)
        return m_fxWnd;
    const tXS3WndStyle rackStyle = kBufferedWndStyle;
    const CRect view(0, CEditorConstants::kViewTop, ClientWidth(),
                     CEditorConstants::kViewTop + CEditorConstants::kRackHeight);
    auto* fx = new CFxWnd(&rackStyle, m_editor.FxEngine(), m_editor.FxHost());
    fx->Create(view, &m_editor.Window(), CEditorConstants::kFxWndId);
    if (m_view != CEditorConstants::kViewFx)
        fx->ShowWindow(SW_HIDE);
    m_fxWnd = fx;
    PlaceBelowRack(fx);
    return m_fxWnd;
}

CWnd* CEditorViews::ViewWindow(int view) const
{
    switch (view) {
    case CEditorConstants::kViewRack:
        return m_editor.Rack();
    case CEditorConstants::kViewEditPage:
        return m_editPage;
    case CEditorConstants::kViewFx:
        return m_fxWnd;
    case CEditorConstants::kViewEffectEditor:
        return m_effectHost;
    default:
        return nullptr;
    }
}

int CEditorViews::ViewHeight(int view) const
{
    if (view == CEditorConstants::kViewEditPage)
        return m_editPage != nullptr ? m_editPage->GetLayoutHeight() : 0;
    if (view == CEditorConstants::kViewRack)
        return m_editor.Rack() != nullptr ? CInstrumentsWnd::GetHeight() : 0;
    if (view == CEditorConstants::kViewFx)
        return m_fxWnd != nullptr ? CEditorConstants::kRackHeight : 0;
    // The effect host: the open effect's editor height, nothing while none is open.
    int width = 0;
    int height = 0;
    // The order of these tests matters: IsEffectHeld only compares the pointer, and the calls on
    // the effect run only after it has passed.
    if (m_effectHost == nullptr || !IsEffectHeld(m_openEffect) || m_openEffect->HasEditor() == 0 ||
        m_openEffect->GetEditorSize(width, height) == 0)
        return 0;
    return std::max(0, height);
}

void CEditorViews::SwitchView(int view)
{
    // The previous flag is put back at the end instead of 0, so a switch made inside another busy
    // section does not end that section early.
    const int wasBusy = m_editor.SetBusy(1);
    for (int v = CEditorConstants::kViewRack; v <= CEditorConstants::kViewEffectEditor; ++v) {
        if (v != view) {
            if (CWnd* wnd = ViewWindow(v))
                wnd->ShowWindow(SW_HIDE);
        }
    }
    // Set before the views are made and laid out: GetEditPage and GetFxWnd hide a new window whose
    // view is not m_view, and the page's height callback does nothing unless the page is the view
    // recorded here.
    m_view = view;
    if (view == CEditorConstants::kViewEditPage)
        GetEditPage();
    else if (view == CEditorConstants::kViewFx)
        GetFxWnd();
    m_editor.SetKeyboardEditMode(view == CEditorConstants::kViewEditPage);
    // The views differ in height (the effect host takes its editor's): the keyboard and
    // the status bar move to the new view's bottom.
    m_layout.LayoutChildren(false);
    if (view != CEditorConstants::kViewEditPage) {
        m_layout.FitHostFrames();
    } else {
        // The page shows the instrument chosen while it was hidden.
        if (m_editPage != nullptr)
            m_editPage->BroadcastUpdate(kUpdateInstrument, 0);
    }
    if (CWnd* wnd = ViewWindow(view)) {
        wnd->ShowWindow(SW_SHOW);
        wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    m_editor.UpdateToolbar();
    m_editor.SetBusy(wasBusy);
}

void CEditorViews::ShowRack()
{
    SwitchView(CEditorConstants::kViewRack);
}

// Without a choice, or when it answers false, the present view stays.
void CEditorViews::ShowEditPage()
{
    if (m_choice != nullptr && m_choice->ReadChosenForEditing())
        SwitchView(CEditorConstants::kViewEditPage);
}

void CEditorViews::ShowFxWindow()
{
    if (m_fxWnd != nullptr)
        m_fxWnd->Refresh(0);
    SwitchView(CEditorConstants::kViewFx);
}

// Compares addresses and never follows the pointer, so it can be asked about an effect that has
// been deleted. Without a client, mixer or manager no effect counts as held.
bool CEditorViews::IsEffectHeld(const CEffectsPlugin* effect) const
{
    if (effect == nullptr)
        return false;
    CVexaUserInterface* client = m_editor.EngineClient();
    CMixer* mixer = client != nullptr ? client->GetMixer() : nullptr;
    const CFxPluginManager* manager = mixer != nullptr ? mixer->GetPluginManager() : nullptr;
    for (int n = 0; manager != nullptr && n < manager->GetEffectCount(); ++n) {
        if (manager->GetEffect(n) == effect)
            return true;
    }
    return false;
}

// Also clears a stale pointer, so after the call m_openEffect is either null or an effect the
// manager lists.
CEffectsPlugin* CEditorViews::GetOpenEffect()
{
    if (!IsEffectHeld(m_openEffect))
        m_openEffect = nullptr;
    return m_openEffect;
}

void CEditorViews::ForgetOpenEffect()
{
    // Forgotten before its editor closes: nothing the closing sends comes back here.
    CEffectsPlugin* open = GetOpenEffect();
    m_openEffect = nullptr;
    if (open != nullptr)
        open->CloseEditor();
    // The view of an effect editor that is gone shows the rack instead.
    if (m_view == CEditorConstants::kViewEffectEditor)
        ShowRack();
}

// Must run before the removal, since ForgetOpenEffect calls CloseEditor on the effect, which has
// to exist still.
void CEditorViews::EffectRemoving(const CEffectsPlugin* effect)
{
    if (effect != nullptr && effect == m_openEffect)
        ForgetOpenEffect();
}

// For the effect already open, nothing is closed and OpenEditor is called on it again. Null closes
// the open editor and leaves the host view with height 0.
void CEditorViews::ShowEffectEditor(CEffectsPlugin* effect)
{
    // The effect's own editor opens inside the host window; another effect's editor
    // closes first.
    CEffectsPlugin* open = GetOpenEffect();
    if (open != nullptr && open != effect)
        open->CloseEditor();
    // Stored and opened before the switch, because the layout made there asks ViewHeight, which
    // reads the size of this effect's editor.
    m_openEffect = effect;
    if (effect != nullptr && m_effectHost != nullptr && m_effectHost->m_hWnd != nullptr)
        effect->OpenEditor(m_effectHost->m_hWnd);
    SwitchView(CEditorConstants::kViewEffectEditor);
}

void CEditorViews::ChooseVPulseEditor(int x, int y)
{
    if (m_choice == nullptr)
        return;
    const IViewsChoice& selection = *m_choice;
    CLXInstrument* current = selection.GetCurrentInstrument();
    const int channel = selection.GetSelectedChannel();
    if (current == nullptr || channel < 0)
        return;
    std::vector<CEffectsPlugin*> effects;
    for (CEffectsPlugin* e = current->FindFirstEffect(0, channel); e != nullptr;
         e = current->FindNextEffect(0, channel))
        effects.push_back(e);
    if (effects.empty())
        return;
    if (effects.size() == 1) {
        ShowEffectEditor(effects.front());
        return;
    }
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    for (size_t n = 0; n < effects.size(); ++n) {
        char name[CEditorConstants::kMaxEffectName + 1] = {};
        uint32_t size = CEditorConstants::kMaxEffectName;
        if (effects[n]->GetProgramName(name, size) == 0)
            name[0] = '\0';
        // Item ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing is
        // chosen. With three effects the ids are 1 to 3, and an answer of 2 means effects[1].
        menu.AppendMenu(MF_STRING, n + 1, name);
    }
    const auto chosen =
        static_cast<size_t>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, &m_editor.Window()));
    menu.DestroyMenu();
    // The menu ran its own loop: the chosen effect is opened only while the instrument
    // still holds it.
    if (chosen == 0 || chosen > effects.size() || selection.GetCurrentInstrument() != current)
        return;
    // The pointers gathered before the menu are only compared here; the one opened comes from this
    // new walk over the channel selected now, so an effect the walk no longer finds is not opened.
    for (CEffectsPlugin* e = current->FindFirstEffect(0, selection.GetSelectedChannel()); e != nullptr;
         e = current->FindNextEffect(0, selection.GetSelectedChannel())) {
        if (e == effects[chosen - 1]) {
            ShowEffectEditor(e);
            return;
        }
    }
}

// Unlike ForgetOpenEffect this does not switch to the rack, which would lay out and show windows
// in the middle of a teardown.
void CEditorViews::CloseOpenEffect()
{
    if (CEffectsPlugin* open = GetOpenEffect())
        open->CloseEditor();
    m_openEffect = nullptr;
}

// A view whose handle is already gone is only deleted. BeginDestroy has to come first: with the
// members null again, GetEditPage or GetFxWnd could otherwise make a new view while the window and
// the rack still exist.
void CEditorViews::DestroyViews()
{
    CWnd* views[] = {m_editPage, m_fxWnd, m_effectHost};
    for (CWnd* view : views) {
        if (view != nullptr && view->m_hWnd != nullptr)
            view->DestroyWindow();
        delete view;
    }
    m_editPage = nullptr;
    m_fxWnd = nullptr;
    m_effectHost = nullptr;
}
