// CPluginEditorWnd: making the window and its children, the message map and the
// window's own messages (wheel, background, destroy, close).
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
#include "ui/window/EditorEngineRelay.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorHostFrames.h"
#include "ui/window/EditorKeyboardSource.h"
#include "ui/window/EditorLoads.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/EditorViews.h"
#include "ui/window/EffectHostWnd.h"
#include "ui/window/FxEngineAdapter.h"
#include "ui/window/HeaderWnd.h"
#include "ui/window/LoadedAdapter.h"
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

// ---- What the layout, the choice, the state keeper, the views and the keyboard source use
// of the window. Each sees the window only through its own small interface; these
// adapters give it the window's children and flags, and forward to the floating windows,
// the choice or the engine relay where it tells them of something.

class CPluginEditorWnd::CFramesHost final : public IEditorFramesHost
{
public:
    explicit CFramesHost(CPluginEditorWnd& wnd) : m_wnd(wnd) {}
    CWnd& Window() override { return m_wnd; }
    bool IsCreated() const override { return m_wnd.IsCreated(); }
    CWnd* Child(UINT id) override { return m_wnd.GetChild(id); }
    CWnd* Keyboard() override { return m_wnd.GetKeyboard(); }
    void PlaceStatusPanes() override { m_wnd.GetStatusBarManager().PlacePanes(); }
    void SetKeyboardIdlePeriod(int period) override
    {
        if (CPluginKeyboardWnd* keyboard = m_wnd.GetKeyboard())
            keyboard->SetIdlePeriod(period);
    }

private:
    CPluginEditorWnd& m_wnd;
};

class CPluginEditorWnd::CSelectionHost final : public IEditorSelectionHost
{
public:
    explicit CSelectionHost(CPluginEditorWnd& wnd) : m_wnd(wnd) {}
    CWnd& Window() override { return m_wnd; }
    CVexaUserInterface* EngineClient() const override { return m_wnd.GetEngineClient(); }
    void UpdateKeyboard(int code) override
    {
        if (CPluginKeyboardWnd* keyboard = m_wnd.GetKeyboard())
            keyboard->OnEditorUpdate(code);
    }
    void UpdateToolbar() override
    {
        if (CPluginToolbar* toolbar = m_wnd.GetToolbar())
            toolbar->UpdateItems(1);
    }
    void SelectRackRow(uint32_t row) override
    {
        if (CInstrumentsWnd* rack = m_wnd.GetRack())
            rack->Update(kRackUpdateSelectRow, row);
    }

private:
    CPluginEditorWnd& m_wnd;
};

class CPluginEditorWnd::CStateHost final : public IEditorStateHost
{
public:
    explicit CStateHost(CPluginEditorWnd& wnd) : m_wnd(wnd) {}
    CWnd& Window() override { return m_wnd; }
    CPluginKeyboardWnd* Keyboard() override { return m_wnd.GetKeyboard(); }
    CVexaUserInterface* EngineClient() const override { return m_wnd.GetEngineClient(); }
    CContentManager* ContentManager() const override { return m_wnd.GetContentManager(); }
    int SetBusy(int busy) override { return m_wnd.SetBusy(busy); }
    bool IsModified() const override { return m_wnd.IsModified(); }
    void SetModified(bool modified) override { m_wnd.SetModified(modified); }
    bool IsSavePromptOn() const override { return m_wnd.IsSavePromptOn(); }
    // The window's own seam: a test's window stands in for the dialog there.
    bool SavePreset() override { return m_wnd.SavePreset(); }
    void PresetsChanged() override { m_wnd.Floating().PresetsChanged(); }

private:
    CPluginEditorWnd& m_wnd;
};

class CPluginEditorWnd::CViewsHost final : public IEditorViewsHost
{
public:
    explicit CViewsHost(CPluginEditorWnd& wnd) : m_wnd(wnd) {}
    CWnd& Window() override { return m_wnd; }
    CWnd* Rack() override { return m_wnd.GetRack(); }
    void SetKeyboardEditMode(bool editing) override
    {
        if (CPluginKeyboardWnd* keyboard = m_wnd.GetKeyboard())
            keyboard->SetEditMode(editing);
    }
    void UpdateToolbar() override
    {
        if (CPluginToolbar* toolbar = m_wnd.GetToolbar())
            toolbar->UpdateItems(0);
    }
    IFxEngine* FxEngine() override { return m_wnd.GetFxLink(); }
    IFxHost* FxHost() override { return m_wnd.GetFxLink(); }
    CVexaUserInterface* EngineClient() const override { return m_wnd.GetEngineClient(); }
    int SetBusy(int busy) override { return m_wnd.SetBusy(busy); }

private:
    CPluginEditorWnd& m_wnd;
};

class CPluginEditorWnd::CKeyboardSourceHost final : public IKeyboardSourceHost
{
public:
    explicit CKeyboardSourceHost(CPluginEditorWnd& wnd) : m_wnd(wnd) {}
    CVexaUserInterface* EngineClient() const override { return m_wnd.GetEngineClient(); }
    CLXInstrument* SelectedInstrument() const override { return m_wnd.Selection().GetSelectedInstrument(); }
    CLXInstrument* CurrentInstrument() const override { return m_wnd.Selection().GetCurrentInstrument(); }
    void SendNoteEvent(int key, int velocity, bool on) override
    {
        m_wnd.Relay().SendNoteEvent(key, velocity, on);
    }

private:
    CPluginEditorWnd& m_wnd;
};

int CPluginEditorWnd::UiStateCallback(int operation, void* context, CMemoryReader* cursor)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* instance = static_cast<CXSInstance*>(context);
    CPluginEditorWnd* wnd = instance != nullptr ? instance->m_pEditorWnd : nullptr;
    if (wnd == nullptr || !wnd->IsCreated())
        return 0;
    return wnd->State().ServeUiState(operation, cursor);
}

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
ON_MESSAGE(CEditorEngineRelay::kMsgProgramsChanged, OnProgramsChanged)
ON_MESSAGE(UWM_EDIT_SELECTION_CHANGED, OnEditSelectionChanged)
ON_MESSAGE(UWM_KEYBOARD_RECOLOUR, OnKeyboardRecolour)
ON_MESSAGE(UWM_STACK_PROPERTIES_CHANGED, OnKeyboardRecolour)
ON_MESSAGE(UWM_POPUP_CLOSING, OnPopupClosing)
ON_MESSAGE(UWM_SHOW_ABOUT, OnShowAbout)
ON_MESSAGE(UWM_SHOW_METER_BRIDGE, OnShowMeterBridge)
END_MESSAGE_MAP()

CPluginEditorWnd::CPluginEditorWnd(PFN_EDITOR_HOST_CALLBACK callback, CXSInstance* context)
    : m_framesHost(std::make_unique<CFramesHost>(*this)),
      m_selectionHost(std::make_unique<CSelectionHost>(*this)),
      m_stateHost(std::make_unique<CStateHost>(*this)), m_viewsHost(std::make_unique<CViewsHost>(*this)),
      m_keyboardSourceHost(std::make_unique<CKeyboardSourceHost>(*this)), m_callback(callback),
      m_context(context), m_floating(std::make_unique<CEditorFloatingWindows>(*this, callback, context)),
      m_frames(std::make_unique<CEditorHostFrames>(*m_framesHost, callback, context))
{
    m_loads = std::make_unique<CEditorLoads>(*this, *this, callback, context);
    m_relay = std::make_unique<CEditorEngineRelay>(
        *this, tRelayParts{*this, *this, *this, *m_loads, *m_floating}, callback, context);
    EditorTextureAddRef();
    m_selection = std::make_unique<CEditorSelection>(*m_selectionHost);
    m_views = std::make_unique<CEditorViews>(*m_viewsHost, *m_frames);
    // The window's own, not through a part's interface: the window is being made.
    if (CVexaUserInterface* client = CPluginEditorWnd::GetEngineClient()) {
        m_perfMgr = std::make_shared<CPerformanceMgr>(client);
        m_engineStatus.emplace(client);
        // Presets carry the UI state of whichever editor window the instance has open;
        // the performance state they carry is the instance's own, open editor or not.
        if (CContentManager* content = client->GetContentManager())
            content->RegisterUIStateCallback(&CPluginEditorWnd::UiStateCallback, m_context);
    }
    m_state =
        std::make_unique<CEditorStateKeeper>(*m_stateHost, *m_selection, *m_views, *m_frames, m_perfMgr);
    // The parts that follow one another, each through what it uses of the other.
    m_frames->SetViews(m_views.get());
    m_views->SetChoice(m_selection.get());
    m_views->SetUiState(m_state.get());
    m_selection->SetUiState(m_state.get());
    m_selection->SetViews(m_views.get());
}

CPluginEditorWnd::~CPluginEditorWnd()
{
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

CContentManager* CPluginEditorWnd::GetContentManager() const
{
    CVexaUserInterface* client = GetEngineClient();
    return client != nullptr ? client->GetContentManager() : nullptr;
}

LRESULT CPluginEditorWnd::OnEngineNotify(WPARAM wParam, LPARAM lParam)
{
    m_relay->OnEngineNotify(static_cast<int>(wParam), lParam);
    return 0;
}

LRESULT CPluginEditorWnd::OnProgramsChanged(WPARAM, LPARAM)
{
    m_relay->OnProgramsChanged();
    return 0;
}

LRESULT CPluginEditorWnd::OnInstrumentsChanged(WPARAM, LPARAM)
{
    m_relay->OnInstrumentsChanged();
    return 0;
}

BOOL CPluginEditorWnd::OnCopyData(CWnd*, COPYDATASTRUCT* data)
{
    return static_cast<BOOL>(m_relay->OnCopyData(data));
}

LRESULT CPluginEditorWnd::OnSetModified(WPARAM wParam, LPARAM)
{
    m_modified = wParam != 0 ? 1 : 0;
    return 0;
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
        m_relay->UpdateLevelMasks();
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
    // The effects' editors' host, as high as the open effect's editor.
    below(m_views->CreateEffectHost(CRect(0, kViewTop, width, kViewTop)));
    CKeyboardWnd::SetBackgroundTexture(L"res\\pngs\\BackgroundTexture.png", L"PNG");
    const tXS3WndStyle style = kBufferedWndStyle;
    m_keyboardSource = std::make_unique<CEditorKeyboardSource>(*m_keyboardSourceHost);
    m_keyboard = new CPluginKeyboardWnd(&style, &m_selection->GetEditModel(), m_keyboardSource.get());
    // Drawn when Create has given it the instrument's colours, not before.
    m_keyboard->m_drawingEnabled = false;
    const int keyboardHeight = CKeyboardWnd::GetKeyboardHeight(kKeyboardSizeStyle);
    const CRect keyboardRect(0, kViewTop + kRackHeight, width, kViewTop + kRackHeight + keyboardHeight);
    m_keyboard->m_gradientEdge = kKeyboardEdgeColour;
    m_keyboard->m_gradientCentre = kKeyboardCentreColour;
    m_keyboard->Create(false, kKeyboardSizeStyle, &keyboardRect, this, kKeyboardId, nullptr, false);
    below(m_keyboard);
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
        return m_views->GetEditPage();
    case kFxWndId:
        return m_views->GetFxWnd();
    case kEffectHostId:
        return m_views->GetEffectHost();
    case kKeyboardId:
        return m_keyboard;
    default:
        return nullptr;
    }
}

LRESULT CPluginEditorWnd::OnSelectInstrument(WPARAM wParam, LPARAM lParam)
{
    m_selection->Select(wParam, lParam);
    return 0;
}

LRESULT CPluginEditorWnd::OnEditSelectionChanged(WPARAM, LPARAM lParam)
{
    m_selection->EditSelectionChanged(lParam != 0);
    return 0;
}

LRESULT CPluginEditorWnd::OnKeyboardRecolour(WPARAM, LPARAM)
{
    m_selection->RecolourKeyboard(GetCurrentMessage()->message == UWM_KEYBOARD_RECOLOUR);
    return 0;
}

LRESULT CPluginEditorWnd::OnFxEditorOrphaned(WPARAM, LPARAM)
{
    m_views->ForgetOpenEffect();
    return 0;
}

LRESULT CPluginEditorWnd::OnShowRackMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != 0)
        m_views->ShowRack();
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
    m_views->BeginDestroy();
    UnregisterOrbiskClient(m_hWnd);
    KillTimer(kIdleMarkTimer);
    KillTimer(kIdleRateTimer);
    // The status thread ends before the panes it refreshes go.
    m_statusMgr.StopThread();
    if (CVexaUserInterface* client = GetEngineClient())
        client->RemoveNotifyWindow(m_hWnd);
    // A load that is running goes on without the window.
    m_loads->EditorClosing();
    m_views->CloseOpenEffect();
    // The loaded-instruments window and the preset organiser keep their places for the
    // next editor.
    m_floating->CloseChildren();
    auto destroy = [](CWnd* child) {
        if (child != nullptr && child->m_hWnd != nullptr)
            child->DestroyWindow();
        delete child;
    };
    for (CWnd* child :
         {static_cast<CWnd*>(m_header), static_cast<CWnd*>(m_toolbar), static_cast<CWnd*>(m_rack)})
        destroy(child);
    m_views->DestroyViews();
    destroy(m_keyboard);
    m_header = nullptr;
    m_rack = nullptr;
    m_toolbar = nullptr;
    m_keyboard = nullptr;
    if (m_statusBar.m_hWnd != nullptr)
        m_statusBar.DestroyWindow();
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
    if (m_loads->HasKeptWarnings()) {
        // The dialog's loop serves every message: the window may go with it, so nothing
        // more of it is touched in this idle.
        m_loads->ShowKeptWarnings();
        return;
    }
    const int view = m_views->GetView();
    if (view == kViewRack && m_rack != nullptr)
        m_rack->RefreshStrips();
    if (CPluginEditorEditPage* page = m_views->MadeEditPage(); view == kViewEditPage && page != nullptr)
        page->OnIdle();
    // An open effect's editor runs whichever view shows.
    if (CEffectsPlugin* open = m_views->GetOpenEffect();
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
