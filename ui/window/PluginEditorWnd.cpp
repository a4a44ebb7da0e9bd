// CPluginEditorWnd: making the window and its children, the message map, switching the
// views and the window's own messages (wheel, background, destroy, close).
#include "ui/window/PluginEditorWnd.h"

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/mixer/Mixer.h"
#include "plugin/XSInstance.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "ui/toolkit/keyboard/KeyboardWnd.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorKeyboardSource.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/FxEngineAdapter.h"
#include "ui/window/HeaderWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/OrbiskClients.h"
#include "utils/Settings.h"

namespace {

// The background behind the children.
constexpr COLORREF kBackground = RGB(20, 20, 24);
// The status bar lies along the editor's bottom where the layout puts it: the control
// neither aligns nor sizes itself.
constexpr DWORD kStatusBarStyle = WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;

} // namespace

BEGIN_MESSAGE_MAP(CPluginEditorWnd, CWnd)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_MOUSEWHEEL()
ON_WM_TIMER()
ON_WM_COPYDATA()
ON_WM_ERASEBKGND()
ON_MESSAGE(UWM_SELECT_INSTRUMENT, OnSelectInstrument)
ON_MESSAGE(kMsgFxEditorOrphaned, OnFxEditorOrphaned)
ON_MESSAGE(UWM_INSTRUMENTS_CHANGED, OnInstrumentsChanged)
ON_MESSAGE(UWM_SET_MODIFIED, OnSetModified)
ON_MESSAGE(UWM_SHOW_RACK, OnShowRackMessage)
ON_MESSAGE(UWM_KEYBOARD_SIZE_CHANGED, OnKeyboardSizeChanged)
ON_MESSAGE(UWM_ENGINE_NOTIFY, OnEngineNotify)
ON_MESSAGE(kMsgProgramsChanged, OnProgramsChanged)
ON_MESSAGE(UWM_EDIT_SELECTION_CHANGED, OnEditSelectionChanged)
ON_MESSAGE(UWM_KEYBOARD_RECOLOUR, OnKeyboardRecolour)
ON_MESSAGE(UWM_STACK_PROPERTIES_CHANGED, OnKeyboardRecolour)
ON_MESSAGE(UWM_DIMENSION_CHANGED, OnDimensionChanged)
ON_MESSAGE(UWM_PARAM_VALUE_CHANGED, OnParamValueChanged)
ON_MESSAGE(UWM_LOOP_CHANGED, OnLoopChanged)
ON_MESSAGE(UWM_EDIT_MODEL_CHANGED, OnEditModelChanged)
ON_MESSAGE(UWM_POPUP_CLOSING, OnPopupClosing)
ON_MESSAGE(UWM_SHOW_ABOUT, OnShowAbout)
ON_MESSAGE(UWM_SHOW_METER_BRIDGE, OnShowMeterBridge)
END_MESSAGE_MAP()

CPluginEditorWnd::CPluginEditorWnd(PFN_EDITOR_HOST_CALLBACK callback, CXSInstance* context)
    : m_callback(callback), m_context(context),
      m_floating(std::make_unique<CEditorFloatingWindows>(*this, callback)),
      m_frames(std::make_unique<CEditorHostFrames>(*this, callback, context))
{
    m_showBuiltIns = static_cast<int>(ReadSettingDword(SettingId::ShowBuiltinInstruments, 1));
    EditorTextureAddRef();
    m_editModel.SetNotifier(this);
    if (CVexaUserInterface* client = GetEngineClient()) {
        m_perfMgr = std::make_shared<CPerformanceMgr>(client);
        m_engineStatus.emplace(client);
        // Presets carry the UI state of whichever editor window the instance has open;
        // the performance state they carry is the instance's own, open editor or not.
        if (CContentManager* content = client->GetContentManager())
            content->RegisterUIStateCallback(&CEditorStateKeeper::UiStateCallback, m_context);
    }
    m_state = std::make_unique<CEditorStateKeeper>(*this, m_perfMgr);
}

CPluginEditorWnd::~CPluginEditorWnd()
{
    m_editModel.SetNotifier(nullptr);
    m_editModel.SetInstrument(nullptr);
    m_editInstrument.reset();
    m_boundInstrument = nullptr;
    m_floating.reset();
    EditorTextureRelease();
}

int CPluginEditorWnd::GetEditorWindowCount()
{
    return EditorTextureUsers();
}

CVexaUserInterface* CPluginEditorWnd::GetEngineClient() const
{
    return m_context != nullptr ? static_cast<CVexaUserInterface*>(m_context->m_pEngine) : nullptr;
}

void CPluginEditorWnd::BeginModalState()
{
    CWnd::BeginModalState();
}

void CPluginEditorWnd::EndModalState()
{
    CWnd::EndModalState();
}

BOOL CPluginEditorWnd::Create(LPCTSTR title, DWORD style, const RECT& rect, CWnd* parent)
{
    if (!CWnd::Create(nullptr, title, style | WS_CLIPCHILDREN, rect, parent, 0))
        return FALSE;
    if (CVexaUserInterface* client = GetEngineClient())
        client->AddNotifyWindow(m_hWnd);
    CreateChildren();
    m_frames->LayoutChildren(true);
    if (m_engineStatus) {
        m_statusMgr.Attach(&m_statusBar, &*m_engineStatus, kStatusPanes);
        UpdateLevelMasks();
        m_statusMgr.StartThread(kStatusRate);
    }
    // The editor's knobs follow the larger of the two drag axes and keep the pointer shown.
    CKnobControl::s_dragMode = CKnobControl::kDragDominant;
    CKnobControl::s_hideCursor = false;
    if (m_keyboard != nullptr) {
        m_keyboard->OnEditorUpdate(CPluginKeyboardWnd::kUpdateInstrumentChanged);
        // Made undrawn (CreateChildren): drawn once, in the instrument's colours.
        m_keyboard->m_drawingEnabled = true;
        m_keyboard->RedrawAll();
    }
    if (m_toolbar != nullptr) {
        m_toolbar->m_drawingEnabled = true;
        m_toolbar->Redraw(true);
    }
    m_created = true;
    m_busy = 0;
    // The sound-database browser finds the editor windows it may load into.
    RegisterOrbiskClient(m_hWnd);
    SetTimer(kIdleMarkTimer, 1000);
    SetTimer(kIdleRateTimer, 4000);
    return TRUE;
}

void CPluginEditorWnd::CreateChildren()
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    // Each child lies below the ones made before it, so the rack covers the effects
    // window until the first view switch hides the latter.
    auto below = [](CWnd* child) {
        if (child->m_hWnd != nullptr)
            ::SetWindowPos(child->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    };
    if (m_statusBar.Create(this, kStatusBarStyle, kStatusBarId))
        m_statusBar.MoveWindow(0, client.bottom - kStatusBarHeight, width, kStatusBarHeight, FALSE);
    m_header = new CHeaderWnd(m_context);
    m_header->Create(CRect(0, 0, width, kHeaderHeight), this, kHeaderId);
    below(m_header);
    // The rack registers itself for drops: OLE must be up on this thread.
    const HRESULT ole = ::OleInitialize(nullptr);
    m_oleInitialized = SUCCEEDED(ole);
    m_rackLink = std::make_unique<CEditorRackLink>(this);
    const tXS3WndStyle rackStyle = kBufferedWndStyle;
    m_toolbar = new CPluginToolbar(&rackStyle, m_rackLink.get(), m_rackLink.get());
    // Drawn once, when the open has chosen the view and the instrument (Create), not at
    // each of the changes on the way there.
    m_toolbar->m_drawingEnabled = false;
    m_toolbar->Create(CRect(0, kHeaderHeight, width, kViewTop), this, kToolbarId, false);
    below(m_toolbar);
    const CRect view(0, kViewTop, width, kViewTop + kRackHeight);
    m_rack =
        new CInstrumentsWnd(&rackStyle, m_rackLink.get(), m_rackLink.get(), &m_state->GetUiState().Rack());
    m_rack->Create(view, this, kRackId);
    below(m_rack);
    // The edit page and the effects window are made when first chosen or asked for
    // (GetEditPage, GetFxWnd): an open makes only what it shows.
    m_fxLink = std::make_unique<CEditorFxLink>(this);
    // The effects' editors' host: a plain window of its own class, as high as the open
    // effect's editor.
    auto* effectHost = new CEffectHostWnd;
    effectHost->Create(CRect(0, kViewTop, width, kViewTop), this, kEffectHostId);
    m_effectHost = effectHost;
    below(m_effectHost);
    CKeyboardWnd::SetBackgroundTexture(L"res\\pngs\\BackgroundTexture.png", L"PNG");
    const tXS3WndStyle style = kBufferedWndStyle;
    m_keyboardSource = std::make_unique<CEditorKeyboardSource>(this);
    m_keyboard = new CPluginKeyboardWnd(&style, &m_editModel, m_keyboardSource.get());
    // Drawn when Create has given it the instrument's colours, not before.
    m_keyboard->m_drawingEnabled = false;
    const int keyboardHeight = CKeyboardWnd::GetKeyboardHeight(kKeyboardSizeStyle);
    const CRect keyboardRect(0, kViewTop + kRackHeight, width, kViewTop + kRackHeight + keyboardHeight);
    m_keyboard->m_gradientEdge = kKeyboardEdgeColour;
    m_keyboard->m_gradientCentre = kKeyboardCentreColour;
    m_keyboard->Create(false, kKeyboardSizeStyle, &keyboardRect, this, kKeyboardId, nullptr, false);
    below(m_keyboard);
}

void CPluginEditorWnd::PlaceBelowRack(CWnd* view)
{
    // Under the rack and any view made before, above the effect host and the keyboard:
    // the order the views had when all were made at the open.
    HWND after = m_rack != nullptr ? m_rack->m_hWnd : HWND_TOP;
    for (CWnd* made : {static_cast<CWnd*>(m_editPage), static_cast<CWnd*>(m_fxWnd)})
        if (made != nullptr && made != view && made->m_hWnd != nullptr)
            after = made->m_hWnd;
    ::SetWindowPos(view->m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

CPluginEditorEditPage* CPluginEditorWnd::GetEditPage()
{
    if (m_editPage != nullptr || m_hWnd == nullptr || m_rack == nullptr || m_destroying)
        return m_editPage;
    const tXS3WndStyle pageStyle = kBufferedWndStyle;
    const CRect view(0, kViewTop, ClientWidth(), kViewTop + kRackHeight);
    auto* page = new CPluginEditorEditPage(&pageStyle, &m_editModel, this,
                                           [this] { return ListEditableInstruments(); });
    page->SetDimensionDisplay(m_state->GetUiState().GetDimensionDisplay());
    // The editor's two gradient colours shade the keyboard and the edit page's panels alike.
    page->SetEditorLook(GetEditorTextureBrush(), kKeyboardEdgeColour, kKeyboardCentreColour);
    page->Create(view, this, kEditPageId);
    // The page grows or shrinks with its dimensions editor: the keyboard and the status
    // bar move with its bottom, and the frames follow.
    page->onHeightChanged = [this] {
        if (m_view != kViewEditPage)
            return;
        m_frames->LayoutChildren(false);
        m_frames->FitHostFrames();
    };
    if (m_view != kViewEditPage)
        page->ShowWindow(SW_HIDE);
    m_editPage = page;
    PlaceBelowRack(page);
    return m_editPage;
}

CFxWnd* CPluginEditorWnd::GetFxWnd()
{
    if (m_fxWnd != nullptr || m_hWnd == nullptr || m_rack == nullptr || m_destroying)
        return m_fxWnd;
    const tXS3WndStyle rackStyle = kBufferedWndStyle;
    const CRect view(0, kViewTop, ClientWidth(), kViewTop + kRackHeight);
    auto* fx = new CFxWnd(&rackStyle, m_fxLink.get(), m_fxLink.get());
    fx->Create(view, this, kFxWndId);
    if (m_view != kViewFx)
        fx->ShowWindow(SW_HIDE);
    m_fxWnd = fx;
    PlaceBelowRack(fx);
    return m_fxWnd;
}

int CPluginEditorWnd::ClientWidth() const
{
    CRect client;
    GetClientRect(&client);
    return client.Width();
}

CWnd* CPluginEditorWnd::GetChild(UINT id)
{
    switch (id) {
    case kStatusBarId:
        return &m_statusBar;
    case kHeaderId:
        return m_header;
    case kToolbarId:
        return m_toolbar;
    case kRackId:
        return m_rack;
    case kEditPageId:
        return GetEditPage();
    case kFxWndId:
        return GetFxWnd();
    case kEffectHostId:
        return m_effectHost;
    case kKeyboardId:
        return m_keyboard;
    default:
        return nullptr;
    }
}

CWnd* CPluginEditorWnd::ViewWindow(int view) const
{
    switch (view) {
    case kViewRack:
        return m_rack;
    case kViewEditPage:
        return m_editPage;
    case kViewFx:
        return m_fxWnd;
    case kViewEffectEditor:
        return m_effectHost;
    default:
        return nullptr;
    }
}

void CPluginEditorWnd::SwitchView(int view)
{
    const int wasBusy = SetBusy(1);
    for (int v = kViewRack; v <= kViewEffectEditor; ++v) {
        if (v != view) {
            if (CWnd* wnd = ViewWindow(v))
                wnd->ShowWindow(SW_HIDE);
        }
    }
    m_view = view;
    if (view == kViewEditPage)
        GetEditPage();
    else if (view == kViewFx)
        GetFxWnd();
    if (m_keyboard != nullptr)
        m_keyboard->SetEditMode(view == kViewEditPage);
    // The views differ in height (the effect host takes its editor's): the keyboard and
    // the status bar move to the new view's bottom.
    m_frames->LayoutChildren(false);
    if (view != kViewEditPage) {
        m_frames->FitHostFrames();
    } else {
        // The page shows the instrument chosen while it was hidden.
        if (m_editPage != nullptr)
            m_editPage->BroadcastUpdate(CPluginEditorEditPage::kUpdateInstrument, 0);
    }
    if (CWnd* wnd = ViewWindow(view)) {
        wnd->ShowWindow(SW_SHOW);
        wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    if (m_toolbar != nullptr)
        m_toolbar->UpdateItems(0);
    SetBusy(wasBusy);
}

void CPluginEditorWnd::ShowRack()
{
    SwitchView(kViewRack);
}

void CPluginEditorWnd::ShowFxWindow()
{
    if (m_fxWnd != nullptr)
        m_fxWnd->Refresh(0);
    SwitchView(kViewFx);
}

bool CPluginEditorWnd::IsEffectHeld(const CEffectsPlugin* effect) const
{
    if (effect == nullptr)
        return false;
    CVexaUserInterface* client = GetEngineClient();
    CMixer* mixer = client != nullptr ? client->GetMixer() : nullptr;
    const CFxPluginManager* manager = mixer != nullptr ? mixer->GetPluginManager() : nullptr;
    for (int n = 0; manager != nullptr && n < manager->GetEffectCount(); ++n) {
        if (manager->GetEffect(n) == effect)
            return true;
    }
    return false;
}

CEffectsPlugin* CPluginEditorWnd::GetOpenEffect()
{
    if (!IsEffectHeld(m_openEffect))
        m_openEffect = nullptr;
    return m_openEffect;
}

void CPluginEditorWnd::ForgetOpenEffect()
{
    // Forgotten before its editor closes: nothing the closing sends comes back here.
    CEffectsPlugin* open = GetOpenEffect();
    m_openEffect = nullptr;
    if (open != nullptr)
        open->CloseEditor();
    // The view of an effect editor that is gone shows the rack instead.
    if (m_view == kViewEffectEditor)
        ShowRack();
}

void CPluginEditorWnd::EffectRemoving(const CEffectsPlugin* effect)
{
    if (effect != nullptr && effect == m_openEffect)
        ForgetOpenEffect();
}

LRESULT CPluginEditorWnd::OnFxEditorOrphaned(WPARAM, LPARAM)
{
    ForgetOpenEffect();
    return 0;
}

void CPluginEditorWnd::ShowEffectEditor(CEffectsPlugin* effect)
{
    // The effect's own editor opens inside the host window; another effect's editor
    // closes first.
    CEffectsPlugin* open = GetOpenEffect();
    if (open != nullptr && open != effect)
        open->CloseEditor();
    m_openEffect = effect;
    if (effect != nullptr && m_effectHost != nullptr && m_effectHost->m_hWnd != nullptr)
        effect->OpenEditor(m_effectHost->m_hWnd);
    SwitchView(kViewEffectEditor);
}

void CPluginEditorWnd::ChooseVPulseEditor(int x, int y)
{
    CLXInstrument* current = GetCurrentInstrument();
    if (current == nullptr || m_selectedChannel < 0)
        return;
    std::vector<CEffectsPlugin*> effects;
    for (CEffectsPlugin* e = current->FindFirstEffect(0, m_selectedChannel); e != nullptr;
         e = current->FindNextEffect(0, m_selectedChannel))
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
        char name[kMaxEffectName + 1] = {};
        uint32_t size = kMaxEffectName;
        if (effects[n]->GetProgramName(name, size) == 0)
            name[0] = '\0';
        menu.AppendMenu(MF_STRING, n + 1, name);
    }
    const auto chosen = static_cast<size_t>(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_LEFTALIGN, x, y, this));
    menu.DestroyMenu();
    // The menu ran its own loop: the chosen effect is opened only while the instrument
    // still holds it.
    if (chosen == 0 || chosen > effects.size() || GetCurrentInstrument() != current)
        return;
    for (CEffectsPlugin* e = current->FindFirstEffect(0, m_selectedChannel); e != nullptr;
         e = current->FindNextEffect(0, m_selectedChannel)) {
        if (e == effects[chosen - 1]) {
            ShowEffectEditor(e);
            return;
        }
    }
}

void CPluginEditorWnd::ShowEditPage()
{
    // The instrument the edit model edits: on a stack's channel, the chosen member.
    CLXInstrument* current = m_editModel.GetInstrument() != nullptr ? GetChosenInstrument() : nullptr;
    if (current == nullptr || current != m_boundInstrument || current->GetType() != kInstrTypeNormal)
        return;
    m_editModel.LoadInstrumentFile();
    SwitchView(kViewEditPage);
}

LRESULT CPluginEditorWnd::OnShowRackMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != 0)
        ShowRack();
    return 0;
}

void CPluginEditorWnd::ResetSliderAssignments()
{
    if (m_rack != nullptr)
        m_rack->ResetSliderAssignments();
}

int CPluginEditorWnd::SetBusy(int busy)
{
    const int before = m_busy;
    m_busy = busy;
    return before;
}

void CPluginEditorWnd::SetOptions(uint32_t mask, int value)
{
    if ((mask & kOptionStatusAndSavePrompt) != 0) {
        m_statusMgr.SetPaneMask(kOptionalStatusPanes, value != 0);
        m_savePrompt = value != 0 ? 1 : 0;
    }
}

BOOL CPluginEditorWnd::OnMouseWheel(UINT flags, short delta, CPoint point)
{
    if (m_rack != nullptr && m_rack->m_hWnd != nullptr) {
        const MSG* current = GetCurrentMessage();
        return static_cast<BOOL>(
            ::SendMessage(m_rack->m_hWnd, WM_MOUSEWHEEL, current->wParam, current->lParam));
    }
    return FALSE;
}

BOOL CPluginEditorWnd::OnEraseBkgnd(CDC* dc)
{
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HBRUSH fill = ::CreateSolidBrush(kBackground);
    ::FillRect(dc->GetSafeHdc(), &client, fill);
    ::DeleteObject(fill);
    return TRUE;
}

void CPluginEditorWnd::OnDestroy()
{
    // No view is made from here on, whatever the children ask while they go.
    m_destroying = true;
    UnregisterOrbiskClient(m_hWnd);
    KillTimer(kIdleMarkTimer);
    KillTimer(kIdleRateTimer);
    // The status thread ends before the panes it refreshes go.
    m_statusMgr.StopThread();
    if (CVexaUserInterface* client = GetEngineClient())
        client->RemoveNotifyWindow(m_hWnd);
    // A load that is running goes on without the window (LoadFileOntoChannel holds the
    // manager): the dialog after it stands over the host's window instead.
    if (m_loadRunning && m_perfMgr)
        m_perfMgr->SetDialogOwner(::GetAncestor(m_hWnd, GA_ROOT));
    // The open effect's editor lives in the host window: it is closed before that goes.
    if (CEffectsPlugin* open = GetOpenEffect())
        open->CloseEditor();
    m_openEffect = nullptr;
    // The loaded-instruments window and the preset organiser keep their places for the
    // next editor.
    m_floating->CloseChildren();
    CWnd* children[] = {m_header, m_toolbar, m_rack, m_editPage, m_fxWnd, m_effectHost, m_keyboard};
    for (CWnd* child : children) {
        if (child != nullptr && child->m_hWnd != nullptr)
            child->DestroyWindow();
        delete child;
    }
    m_header = nullptr;
    m_rack = nullptr;
    m_toolbar = nullptr;
    m_fxWnd = nullptr;
    m_editPage = nullptr;
    m_keyboard = nullptr;
    if (m_statusBar.m_hWnd != nullptr)
        m_statusBar.DestroyWindow();
    m_effectHost = nullptr;
    // The meter bridge saves its place as it goes.
    m_floating->ShowMeterBridge(false);
    m_floating->ShowAboutWnd(false);
    m_created = false;
    // After the rack has revoked its drop target.
    if (m_oleInitialized)
        ::OleUninitialize();
    m_oleInitialized = false;
    CWnd::OnDestroy();
}

bool CPluginEditorWnd::SavePreset()
{
    return m_state->SavePreset();
}

void CPluginEditorWnd::OnIdle()
{
    if (!m_created)
        return;
    m_frames->CountIdle();
    // The views refresh themselves here, never while busy nor while the loader thread
    // loads (the rack's instruments may be half made): the engine's loading flag and the
    // status bar's loading mode both say so.
    if (m_busy != 0 || m_statusMgr.IsLoading())
        return;
    if (CVexaUserInterface* client = GetEngineClient(); client != nullptr && client->IsAudioRunning() != 0)
        return;
    if (m_view == kViewRack && m_rack != nullptr)
        m_rack->RefreshStrips();
    if (m_view == kViewEditPage && m_editPage != nullptr)
        m_editPage->OnIdle();
    // An open effect's editor runs whichever view shows.
    if (CEffectsPlugin* open = GetOpenEffect();
        open != nullptr && static_cast<int32_t>(open->GetChannel()) >= 0)
        open->EditorIdle();
    if (m_keyboard != nullptr)
        m_keyboard->RefreshKeys();
}

void CPluginEditorWnd::OnTimer(UINT_PTR id)
{
    m_frames->OnTimer(id);
}

LRESULT CPluginEditorWnd::OnKeyboardSizeChanged(WPARAM wParam, LPARAM lParam)
{
    m_frames->FitHostFrames();
    return 0;
}

LRESULT CPluginEditorWnd::OnPopupClosing(WPARAM wParam, LPARAM lParam)
{
    m_floating->PopupClosing(reinterpret_cast<HWND>(lParam));
    return 0;
}

LRESULT CPluginEditorWnd::OnShowAbout(WPARAM wParam, LPARAM lParam)
{
    m_floating->ShowAboutWnd(wParam != 0);
    return 0;
}

LRESULT CPluginEditorWnd::OnShowMeterBridge(WPARAM wParam, LPARAM lParam)
{
    m_floating->ShowMeterBridge(wParam != 0);
    return 0;
}

void CPluginEditorWnd::OnClose()
{
    // Default handling destroys the window; the entry layer then deletes this object.
    Default();
    DeleteEditorWindow(m_context);
}
