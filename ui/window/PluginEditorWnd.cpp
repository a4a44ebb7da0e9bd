#include "ui/window/PluginEditorWnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/instruments/InstrumentList.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "ui/window/EditorEntry.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/XSInstance.h"
#include "ui/window/AboutWnd.h"
#include "ui/window/BrowserRequests.h"
#include "ui/window/EditorKeyboardSource.h"
#include "ui/window/EditorPlaceholderWnd.h"
#include "ui/window/base/EditorTexture.h"
#include "ui/window/HeaderWnd.h"
#include "ui/window/InstrumentListLookup.h"
#include "ui/window/InstrumentSelection.h"
#include "ui/window/MeterBridgePlacement.h"
#include "ui/window/MeterBridgeWnd.h"
#include "ui/window/PluginKeyboardWnd.h"
#include "ui/window/FxEngineAdapter.h"
#include "ui/window/effects/FxWnd.h"
#include "ui/window/LoadedAdapter.h"
#include "ui/window/loaded/LoaderWnd.h"
#include "ui/window/presets/PresetSaveDlg.h"
#include "ui/window/presets/PresetsWnd.h"
#include "ui/window/rack/InstrumentsWnd.h"
#include "ui/window/rack/LevelMasks.h"
#include "ui/window/rack/PluginToolbar.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/rack/RecentInstruments.h"
#include "ui/instedit/editpage/PluginEditorEditPage.h"
#include "ui/instedit/model/EngineEditInstrument.h"
#include "ui/toolkit/ToolkitMessages.h"
#include "ui/toolkit/controls/KnobControl.h"
#include "utils/MemoryReader.h"
#include "utils/MessageBox.h"
#include "utils/OrbiskClients.h"
#include "utils/Settings.h"

namespace {

// Placeholder colours: each view its own, so that a screenshot shows which one is up.
constexpr COLORREF kEffectHostFill = RGB(54, 40, 62);
constexpr COLORREF kBackground = RGB(20, 20, 24);

// Frames wider than this around a child are not frames of the editor's host.
constexpr int kMaxFrameBorder = 80;
constexpr int kChannels = 16;
constexpr int kEngineLoadEnded = 21;
constexpr int kEngineHostReady = 12;
constexpr int kEngineMidi = 0;
constexpr int kEngineInstrumentLoaded = 2;
constexpr int kEngineUnloaded = 7;
constexpr int kEngineChannelChanged = 10;
constexpr int kEngineModified = 16;
constexpr int kEngineLoadStarted = 23;
constexpr int kEngineBeforeUnload = 22;
// Engine reset flags.
constexpr uint32_t kResetEverything = 0xFFFFFFFF;
constexpr uint32_t kResetControllers = 4;
constexpr size_t kPresetNameLen = 63;
constexpr int kNoKeyboardHeight = 150;
// Update codes of the keyboard window.
constexpr int kKeyboardInstrumentChanged = 2;
constexpr int kKeyboardSelectionChanged = 3;
constexpr int kKeyboardTypeChanged = 6;
constexpr int kKeyboardStackChanged = 7;
// The status bar lies along the editor's bottom where the layout puts it: the control
// neither aligns nor sizes itself.
constexpr DWORD kStatusBarStyle = WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;

// A window of another thread (or process) is not this editor's to size: a host that
// keeps its frames elsewhere sizes them itself.
bool IsOwnWindow(HWND wnd)
{
    return ::GetWindowThreadProcessId(wnd, nullptr) == ::GetCurrentThreadId();
}

bool IsMdiClient(HWND wnd)
{
    char name[32] = {};
    ::GetClassNameA(wnd, name, sizeof(name));
    return lstrcmpiA(name, "MDIClient") == 0;
}

int RectWidth(const RECT& rc)
{
    return rc.right - rc.left;
}
int RectHeight(const RECT& rc)
{
    return rc.bottom - rc.top;
}

void ResizeNoMove(HWND wnd, int width, int height)
{
    ::SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CaptionBorderLimit()
{
    return 2 * ::GetSystemMetrics(SM_CYDLGFRAME);
}

// Whether `wanted` is `holder` or one of its stack members, by address only.
bool IsHeldBy(CLXInstrument* holder, const CLXInstrument* wanted)
{
    if (holder == wanted)
        return true;
    if (holder == nullptr || !holder->IsStack())
        return false;
    size_t it = 0;
    for (CLXInstrument* member = holder->GetFirstStackMember(&it); member != nullptr;
         member = holder->GetNextStackMember(&it)) {
        if (member == wanted)
            return true;
    }
    return false;
}

// A window the editor owns (not deleting itself): destroyed, deleted and forgotten.
template <typename Wnd> void DestroyOwnedWindow(Wnd*& wnd)
{
    if (wnd == nullptr)
        return;
    if (wnd->m_hWnd != nullptr)
        wnd->DestroyWindow();
    delete wnd;
    wnd = nullptr;
}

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
ON_MESSAGE(UWM_INSTRUMENTS_CHANGED, OnInstrumentsChanged)
ON_MESSAGE(UWM_SET_MODIFIED, OnSetModified)
ON_MESSAGE(UWM_SHOW_RACK, OnShowRackMessage)
ON_MESSAGE(UWM_KEYBOARD_SIZE_CHANGED, OnKeyboardSizeChanged)
ON_MESSAGE(UWM_ENGINE_NOTIFY, OnEngineNotify)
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
    : m_callback(callback), m_context(context)
{
    m_showBuiltIns = static_cast<int>(ReadSettingDword(SettingId::ShowBuiltinInstruments, 1));
    EditorTextureAddRef();
    m_editModel.SetNotifier(this);
    if (CVexaUserInterface* client = GetEngineClient()) {
        m_perfMgr.emplace(client);
        m_engineStatus.emplace(client);
        // Presets carry the UI state of whichever editor window the instance has open;
        // the performance state they carry is the instance's own, open editor or not.
        if (CContentManager* content = client->GetContentManager())
            content->RegisterUIStateCallback(&UiStateCallback, m_context);
    }
}

CPluginEditorWnd::~CPluginEditorWnd()
{
    m_editModel.SetNotifier(nullptr);
    m_editModel.SetInstrument(nullptr);
    m_editInstrument.reset();
    m_boundInstrument = nullptr;
    delete m_aboutWnd;
    delete m_meterBridge;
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
    LayoutChildren(true);
    if (m_engineStatus) {
        m_statusMgr.Attach(&m_statusBar, &*m_engineStatus, kStatusPanes);
        UpdateLevelMasks();
        m_statusMgr.StartThread(kStatusRate);
    }
    // The editor's knobs follow the larger of the two drag axes and keep the pointer shown.
    CKnobControl::s_dragMode = CKnobControl::kDragDominant;
    CKnobControl::s_hideCursor = false;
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
    const tXS3WndStyle rackStyle{sizeof(tXS3WndStyle), kWndBuffered, 0, 25, 0};
    m_toolbar = new CPluginToolbar(&rackStyle, m_rackLink.get(), m_rackLink.get());
    m_toolbar->Create(CRect(0, kHeaderHeight, width, kViewTop), this, kToolbarId, false);
    below(m_toolbar);
    const CRect view(0, kViewTop, width, kViewTop + kRackHeight);
    m_rack = new CInstrumentsWnd(&rackStyle, m_rackLink.get(), m_rackLink.get(), &m_uiState.Rack());
    m_rack->Create(view, this, kRackId);
    below(m_rack);
    const tXS3WndStyle pageStyle{sizeof(tXS3WndStyle), kWndBuffered, 0, 25, 0};
    m_editPage = new CPluginEditorEditPage(&pageStyle, &m_editModel, this,
                                           [this] { return ListEditableInstruments(); });
    m_editPage->Create(view, this, kEditPageId);
    // The page grows or shrinks with its dimensions editor: the keyboard and the status
    // bar move with its bottom, and the frames follow.
    m_editPage->onHeightChanged = [this] {
        if (m_view != kViewEditPage)
            return;
        LayoutChildren(false);
        FitHostFrames();
    };
    below(m_editPage);
    m_fxLink = std::make_unique<CEditorFxLink>(this);
    m_fxWnd = new CFxWnd(&rackStyle, m_fxLink.get(), m_fxLink.get());
    m_fxWnd->Create(view, this, kFxWndId);
    below(m_fxWnd);
    // The effect editors' host: a plain window of its own.
    auto* effectHost = new CEditorPlaceholderWnd("Effect editor", kEffectHostFill, kRackHeight);
    effectHost->Create(WS_CLIPSIBLINGS, view, this, kEffectHostId);
    m_effectHost = effectHost;
    below(m_effectHost);
    CKeyboardWnd::SetBackgroundTexture(L"res\\pngs\\BackgroundTexture.png", L"PNG");
    const tXS3WndStyle style{20, kWndBuffered, 0, 25, 0};
    m_keyboardSource = std::make_unique<CEditorKeyboardSource>(this);
    m_keyboard = new CPluginKeyboardWnd(&style, &m_editModel, m_keyboardSource.get());
    const int keyboardHeight = CKeyboardWnd::GetKeyboardHeight(kKeyboardSizeStyle);
    const CRect keyboardRect(0, kViewTop + kRackHeight, width, kViewTop + kRackHeight + keyboardHeight);
    m_keyboard->Create(false, kKeyboardSizeStyle, &keyboardRect, this, kKeyboardId, nullptr, false);
    below(m_keyboard);
}

CWnd* CPluginEditorWnd::GetChild(UINT id) const
{
    switch (id) {
    case kStatusBarId:
        return const_cast<CStatusBar*>(&m_statusBar);
    case kHeaderId:
        return m_header;
    case kToolbarId:
        return m_toolbar;
    case kRackId:
        return m_rack;
    case kEditPageId:
        return m_editPage;
    case kFxWndId:
        return m_fxWnd;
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

int CPluginEditorWnd::ViewHeight(int view) const
{
    if (view == kViewEditPage)
        return m_editPage != nullptr ? m_editPage->GetLayoutHeight() : 0;
    if (view == kViewRack)
        return m_rack != nullptr ? CInstrumentsWnd::GetHeight() : 0;
    if (view == kViewFx)
        return m_fxWnd != nullptr ? kRackHeight : 0;
    const auto* wnd = static_cast<CEditorPlaceholderWnd*>(ViewWindow(view));
    return wnd != nullptr ? wnd->GetHeight() : 0;
}

int CPluginEditorWnd::KeyboardHeight() const
{
    if (m_keyboard == nullptr || m_keyboard->m_hWnd == nullptr)
        return kNoKeyboardHeight;
    CRect rc;
    m_keyboard->GetWindowRect(&rc);
    return rc.Height();
}

int CPluginEditorWnd::MeasureLayout() const
{
    int bottom = kViewTop + ViewHeight(m_view);
    if (m_keyboard != nullptr)
        bottom += KeyboardHeight();
    if (m_statusBar.m_hWnd != nullptr)
        bottom += kStatusBarHeight;
    return bottom;
}

int CPluginEditorWnd::LayoutChildren(bool resize)
{
    if (m_hWnd == nullptr)
        return kDefaultHeight;
    CRect client;
    GetClientRect(&client);
    const int width = client.Width();
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (m_header != nullptr)
        m_header->SetWindowPos(nullptr, 0, 0, width, kHeaderHeight, flags);
    if (m_toolbar != nullptr)
        m_toolbar->SetWindowPos(nullptr, 0, kHeaderHeight, width, kToolbarHeight, flags);
    for (int view = kViewRack; view <= kViewEffectEditor; ++view) {
        if (CWnd* wnd = ViewWindow(view))
            wnd->SetWindowPos(nullptr, 0, kViewTop, width, ViewHeight(view), flags);
    }
    int bottom = kViewTop + ViewHeight(m_view);
    if (m_keyboard != nullptr) {
        const int keyboardHeight = KeyboardHeight();
        m_keyboard->SetWindowPos(nullptr, 0, bottom, width, keyboardHeight, flags);
        m_keyboard->Invalidate(FALSE);
        bottom += keyboardHeight;
    }
    if (m_statusBar.m_hWnd != nullptr) {
        m_statusBar.SetWindowPos(nullptr, 0, bottom, width, kStatusBarHeight, flags);
        m_statusMgr.PlacePanes();
        bottom += kStatusBarHeight;
    }
    if (resize)
        SetWindowPos(nullptr, 0, 0, width, bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return bottom;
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

void CPluginEditorWnd::GetEditorSize(int* width, int* height)
{
    if (width != nullptr)
        *width = kWidth;
    if (height != nullptr)
        *height = m_created ? MeasureLayout() : kDefaultHeight;
}

bool CPluginEditorWnd::QuerySave()
{
    if (m_modified == 0 || m_savePrompt == 0)
        return true;
    const int answer = ShowMessageBox("Do you want to save this performance?", kEditorWindowName,
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES)
        SavePreset();
    return answer != IDCANCEL;
}

void CPluginEditorWnd::SavePreset()
{
    CContentManager* content = GetContentManager();
    if (content == nullptr)
        return;
    CPresetSaveDlg dialog(content, this);
    dialog.m_name = m_presetName;
    dialog.m_bank = m_bankName;
    if (dialog.DoModal() != IDOK || !dialog.m_saved)
        return; // a save that failed leaves the performance unsaved
    SetPresetNames(dialog.m_name.c_str(), dialog.m_bank.c_str());
    m_modified = 0;
}

void CPluginEditorWnd::ResetSampler()
{
    const int wasBusy = SetBusy(1);
    if (CVexaUserInterface* client = GetEngineClient())
        client->Reset(kResetEverything);
    // Pending messages of the reset (unload notifications) are handled before the
    // performance counts as unmodified.
    m_statusMgr.RefreshStaticTexts();
    MSG msg;
    while (::PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE))
        ::DispatchMessage(&msg);
    m_modified = 0;
    SetBusy(wasBusy);
}

void CPluginEditorWnd::ResetMidiControllers()
{
    const int wasBusy = SetBusy(1);
    if (CVexaUserInterface* client = GetEngineClient())
        client->Reset(kResetControllers);
    SetBusy(wasBusy);
}

void CPluginEditorWnd::SetPresetNames(const char* name, const char* bank)
{
    auto copy = [](char* field, const char* text) {
        const size_t n = text != nullptr ? strnlen(text, kPresetNameLen) : 0;
        std::memcpy(field, text != nullptr ? text : "", n);
        field[n] = 0;
    };
    copy(m_presetName, name);
    copy(m_bankName, bank);
}

// ---- Performance files and UI state ----------------------------------------------------------

bool CPluginEditorWnd::SavePerformanceFile(const char* path)
{
    if (!m_perfMgr || path == nullptr || path[0] == 0)
        return false;
    // The records are this window's: attached for the save, detached after it.
    std::vector<uint8_t> records(GetStateSize());
    CMemoryReader cursor;
    cursor.Init(records.data(), static_cast<uint32_t>(records.size()));
    if (SaveState(&cursor))
        m_perfMgr->SetUIStateBuffer(records.data(), static_cast<uint32_t>(records.size()));
    const bool saved = m_perfMgr->OnSavePerformance(path);
    m_perfMgr->SetUIStateBuffer(nullptr, 0);
    if (saved)
        m_modified = 0;
    return saved;
}

void CPluginEditorWnd::ExportPerformance()
{
    if (!m_perfMgr)
        return;
    // The current performance is offered only when it is an instrument performance.
    char name[MAX_PATH] = {};
    lstrcpynA(name, m_perfMgr->GetCurPerformanceFile(), MAX_PATH);
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr || lstrcmpiA(dot, ".xsi") != 0)
        name[0] = 0;
    const int wasBusy = SetBusy(1);
    if (m_perfMgr->DoModalDialogSave(4, nullptr, name, ::GetAncestor(m_hWnd, GA_ROOT)) == IDOK) {
        char path[MAX_PATH] = {};
        lstrcpynA(path, m_perfMgr->GetPathName(), MAX_PATH);
        // The saved file is offered again in the strips' recent lists; one that could not
        // be written is not.
        if (SavePerformanceFile(path))
            AddRecentInstrumentFile(path, -1);
    }
    SetBusy(wasBusy);
}

void CPluginEditorWnd::ApplyPerformanceUiState()
{
    if (!m_perfMgr)
        return;
    void* records = m_perfMgr->GetUIStateBuffer();
    const uint32_t size = m_perfMgr->GetUIStateBufferSize();
    if (records != nullptr && size != 0) {
        CMemoryReader cursor;
        cursor.Init(records, size);
        RestoreState(&cursor);
    }
    m_perfMgr->ReleaseUIStateBuffer();
}

int CPluginEditorWnd::UiStateCallback(int operation, void* context, CMemoryReader* cursor)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* instance = static_cast<CXSInstance*>(context);
    CPluginEditorWnd* wnd = instance != nullptr ? instance->m_pEditorWnd : nullptr;
    if (wnd == nullptr || !wnd->m_created)
        return 0;
    switch (operation) {
    case kUiStateSize:
        return static_cast<int>(wnd->GetStateSize());
    case kUiStateSave:
        return cursor != nullptr && wnd->SaveState(cursor) ? 1 : 0;
    case kUiStateRestore:
        return cursor != nullptr && wnd->RestoreState(cursor) ? 1 : 0;
    default:
        return 0;
    }
}

CLXInstrument* CPluginEditorWnd::GetChosenInstrument() const
{
    // Read from the engine, not from the pointer the selection kept: the instrument may
    // have been unloaded since.
    CLXInstrument* onChannel = GetCurrentInstrument();
    if (onChannel == nullptr || m_selectedMember < 0 || !onChannel->IsStack())
        return m_selectedInstrument != nullptr ? onChannel : nullptr;
    size_t it = 0;
    int index = 0;
    for (CLXInstrument* member = onChannel->GetFirstStackMember(&it); member != nullptr;
         member = onChannel->GetNextStackMember(&it), ++index) {
        if (index == m_selectedMember)
            return member;
    }
    return nullptr;
}

void CPluginEditorWnd::CollectUiState()
{
    tEditorUiFields& fields = m_uiState.Editor();
    fields.followKey = m_editModel.GetFollowKey();
    fields.selectionMode = m_editModel.GetSelectMode();
    fields.selectionScope = m_editModel.GetSelectScope();
    // Without a keyboard control there is no size style or key.
    fields.sizeStyle = -1;
    fields.firstWhiteKey = -1;
    if (m_keyboard != nullptr && m_keyboard->GetKeyboard() != nullptr) {
        m_keyboard->GetVelocity(&fields.velocity, &fields.autoVelocity);
        fields.sizeStyle = m_keyboard->GetKeyboard()->GetSizeStyle();
        fields.firstWhiteKey = m_keyboard->GetKeyboard()->GetFirstVisibleKey();
    }
    std::memset(fields.instrumentId, 0, sizeof(fields.instrumentId));
    if (CLXInstrument* chosen = GetChosenInstrument())
        std::memcpy(fields.instrumentId, chosen->GetGuid(), sizeof(fields.instrumentId));
    fields.channel = m_selectedChannel;
    fields.view = m_view;
    if (m_editPage != nullptr)
        m_uiState.SetDimensionDisplay(m_editPage->GetDimensionDisplay());
}

uint32_t CPluginEditorWnd::GetStateSize()
{
    return m_uiState.GetStateSize();
}

bool CPluginEditorWnd::SaveState(CMemoryReader* cursor)
{
    if (cursor == nullptr)
        return false;
    CollectUiState();
    return m_uiState.SaveState(*cursor);
}

bool CPluginEditorWnd::RestoreState(CMemoryReader* cursor)
{
    if (cursor == nullptr)
        return false;
    CVexaUserInterface* client = GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    CInstrumentListLookup lookup(list);
    // The records are outside input: the model checks every value it takes.
    const tEditorUiApply apply = m_uiState.RestoreState(*cursor, list != nullptr ? &lookup : nullptr,
                                                        list != nullptr ? &lookup : nullptr);
    if (!apply.accepted)
        return false;
    ApplyUiState(apply);
    return true;
}

void CPluginEditorWnd::ApplyUiState(const tEditorUiApply& apply)
{
    const tEditorUiFields& fields = m_uiState.Editor();
    if (m_editPage != nullptr)
        m_editPage->SetDimensionDisplay(m_uiState.GetDimensionDisplay());
    if (apply.applyFollowKey) {
        m_editModel.SetFollowKey(fields.followKey);
        if (m_keyboard != nullptr)
            m_keyboard->SetVelocity(fields.velocity, fields.autoVelocity);
    }
    m_editModel.SetSelectMode(fields.selectionMode);
    m_editModel.SetSelectScope(fields.selectionScope);
    if (apply.applySizeStyle) {
        if (m_keyboard != nullptr)
            m_keyboard->SetSizeStyle(fields.sizeStyle, true);
        LayoutChildren(true);
    }
    if (apply.scrollKeyboard && m_keyboard != nullptr && m_keyboard->GetKeyboard() != nullptr) {
        m_keyboard->GetKeyboard()->SetFirstVisibleKey(fields.firstWhiteKey);
        m_keyboard->RedrawAll();
    }
    if (!apply.selectInstrument)
        return;
    CVexaUserInterface* client = GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    CLXInstrument* instrument = list != nullptr ? list->FindByGuid(fields.instrumentId) : nullptr;
    if (instrument == nullptr)
        return;
    SendMessage(UWM_SELECT_INSTRUMENT, reinterpret_cast<WPARAM>(instrument),
                static_cast<LPARAM>(fields.channel));
    // Only the edit page is shown again; the effects views open from the rack.
    if (apply.showEditPage)
        ShowEditPage();
}

CLXInstrument* CPluginEditorWnd::GetCurrentInstrument() const
{
    CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr || m_selectedChannel < 0 || m_selectedChannel >= kChannels)
        return nullptr;
    CMPort* port = client->GetPort(0);
    return port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
}

void CPluginEditorWnd::SendNoteEvent(int note, int velocity, bool on)
{
    if (m_callback == nullptr || m_context == nullptr || m_selectedChannel < 0)
        return;
    char bytes[3] = {static_cast<char>((on ? 0x90 : 0x80) | (m_selectedChannel & 15)),
                     static_cast<char>(note & 0x7F), static_cast<char>(velocity & 0x7F)};
    m_callback(m_context, kEditorSendMidi, bytes, 0, 0);
}

bool CPluginEditorWnd::IsStackExpanded(int channel) const
{
    return m_uiState.Rack().IsExpanded(channel);
}

void CPluginEditorWnd::SetStackExpanded(int channel, bool expanded)
{
    m_uiState.Rack().SetExpanded(channel, expanded);
}

// ---- Host frames --------------------------------------------------------------------------

void CPluginEditorWnd::FitHostFrames()
{
    if (!m_created)
        return;
    CRect client;
    GetClientRect(&client);
    int w = client.Width();
    int h = MeasureLayout();
    if (h == client.Height())
        return;
    if (m_callback != nullptr && m_callback(m_context, kEditorResize, nullptr, w, h) != 0) {
        ResizeNoMove(m_hWnd, w, h);
        return;
    }
    const int limit = CaptionBorderLimit();
    int dx = 0;
    int dy = 0;
    HWND wnd = m_hWnd;
    for (;;) {
        RECT remembered;
        ::GetWindowRect(wnd, &remembered);
        w += dx;
        h += dy;
        ResizeNoMove(wnd, w, h);
        HWND parent = ::GetParent(wnd);
        if (parent == nullptr || IsMdiClient(parent) || dx == limit || !IsOwnWindow(parent))
            break;
        RECT outer;
        ::GetWindowRect(parent, &outer);
        dx = RectWidth(outer) - RectWidth(remembered);
        dy = RectHeight(outer) - RectHeight(remembered);
        if (dx > kMaxFrameBorder || dy > kMaxFrameBorder)
            break;
        wnd = parent;
    }
}

namespace {

// First idle: frames too small for the editor grow until their client areas hold it, up
// the parent chain as far as frames go, and the outermost is kept on its monitor.
void GrowHostFrames(HWND editor)
{
    RECT client;
    ::GetClientRect(editor, &client);
    // The outer size the window being looked at needs: the editor's own client size
    // first, then for each frame what its client area needs to hold the window inside it
    // plus the frame's caption and borders.
    int w = client.right;
    int h = client.bottom;
    const int limit = CaptionBorderLimit();
    int previousBorder = 0;
    HWND wnd = editor;
    for (;;) {
        RECT rc;
        ::GetWindowRect(wnd, &rc);
        if (RectWidth(rc) < w || RectHeight(rc) < h) {
            ResizeNoMove(wnd, std::max(RectWidth(rc), w), std::max(RectHeight(rc), h));
            ::GetWindowRect(wnd, &rc);
        }
        HWND parent = ::GetParent(wnd);
        if (parent == nullptr || IsMdiClient(parent) || previousBorder == limit || !IsOwnWindow(parent))
            break;
        RECT outer;
        ::GetWindowRect(parent, &outer);
        const int bx = RectWidth(outer) - RectWidth(rc);
        const int by = RectHeight(outer) - RectHeight(rc);
        if (bx > kMaxFrameBorder || by > kMaxFrameBorder)
            break;
        previousBorder = bx;
        RECT inParent = rc;
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&inParent), 2);
        RECT parentClient;
        ::GetClientRect(parent, &parentClient);
        w = inParent.right + RectWidth(outer) - parentClient.right;
        h = inParent.bottom + RectHeight(outer) - parentClient.bottom;
        wnd = parent;
    }
    // Kept on its monitor: moved up by what hangs below the work area, never above it.
    RECT rc;
    ::GetWindowRect(wnd, &rc);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfo(::MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &info))
        return;
    if (rc.bottom <= info.rcWork.bottom)
        return;
    const int up = std::min<int>(rc.bottom - info.rcWork.bottom, rc.top - info.rcWork.top);
    if (up <= 0)
        return;
    POINT at{rc.left, rc.top - up};
    if (HWND parent = ::GetParent(wnd))
        ::ScreenToClient(parent, &at);
    ::SetWindowPos(wnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void CPluginEditorWnd::OnIdle()
{
    if (!m_created)
        return;
    if (!m_grown) {
        m_grown = true;
        GrowHostFrames(m_hWnd);
    }
    ++m_idleCount;
    // The views refresh themselves here once they exist (rack strips, the open effect's
    // editor), never while busy.
    if (m_busy != 0)
        return;
    if (m_keyboard != nullptr)
        m_keyboard->RefreshKeys();
    if (m_view == kViewRack && m_rack != nullptr)
        m_rack->RefreshStrips();
    if (m_view == kViewEditPage && m_editPage != nullptr)
        m_editPage->OnIdle();
    if (m_view == kViewEffectEditor && m_openEffect != nullptr)
        m_openEffect->EditorIdle();
}

void CPluginEditorWnd::OnTimer(UINT_PTR id)
{
    if (id == kIdleMarkTimer) {
        KillTimer(kIdleMarkTimer);
        m_idleMark = m_idleCount;
    } else if (id == kIdleRateTimer) {
        KillTimer(kIdleRateTimer);
        const uint32_t calls = m_idleCount - m_idleMark;
        m_idlePeriod = calls != 0 ? static_cast<int>(3000 / calls) : 0;
        if (m_keyboard != nullptr)
            m_keyboard->SetIdlePeriod(m_idlePeriod);
    }
}

// ---- Views ----------------------------------------------------------------------------------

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
    if (m_keyboard != nullptr)
        m_keyboard->SetEditMode(view == kViewEditPage);
    if (view != kViewEditPage) {
        FitHostFrames();
    } else {
        LayoutChildren(false);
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

void CPluginEditorWnd::ShowEffectEditor(CEffectsPlugin* effect)
{
    // The effect's own editor opens inside the host window; another effect's editor
    // closes first.
    if (m_openEffect != nullptr && m_openEffect != effect)
        m_openEffect->CloseEditor();
    m_openEffect = effect;
    if (effect != nullptr && m_effectHost != nullptr && m_effectHost->m_hWnd != nullptr)
        effect->OpenEditor(m_effectHost->m_hWnd);
    SwitchView(kViewEffectEditor);
}

void CPluginEditorWnd::ShowEditPage()
{
    CLXInstrument* current = GetCurrentInstrument();
    if (current == nullptr || current->GetType() != kInstrTypeNormal)
        return;
    m_editModel.LoadInstrumentFile();
    SwitchView(kViewEditPage);
}

// ---- Selection ------------------------------------------------------------------------------

LRESULT CPluginEditorWnd::OnSelectInstrument(WPARAM wParam, LPARAM lParam)
{
    m_selectedChannel = static_cast<int>(lParam & 15);
    CVexaUserInterface* client = GetEngineClient();
    CMPort* port = client != nullptr ? client->GetPort(0) : nullptr;
    CLXInstrument* onChannel = port != nullptr ? port->GetChannelInstrument(m_selectedChannel) : nullptr;
    std::vector<const void*> members;
    const bool isStack = onChannel != nullptr && onChannel->IsStack();
    if (isStack) {
        size_t it = 0;
        for (CLXInstrument* m = onChannel->GetFirstStackMember(&it); m != nullptr;
             m = onChannel->GetNextStackMember(&it))
            members.push_back(m);
    }
    const tInstrumentChoice choice =
        ChooseInstrument(onChannel, members, isStack, reinterpret_cast<const void*>(wParam),
                         (lParam & kSelectLastMember) != 0, IsStackExpanded(m_selectedChannel));
    m_selectedInstrument = static_cast<CLXInstrument*>(const_cast<void*>(choice.instrument));
    m_selectedMember = choice.member;
    BindEditModel();
    UpdateEditPage(CPluginEditorEditPage::kUpdateInstrument);
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(kKeyboardInstrumentChanged);
    if (m_toolbar != nullptr)
        m_toolbar->UpdateItems(1);
    // The rack highlights the choice: the member's row while the stack is expanded.
    if (m_rack != nullptr) {
        const int member = IsStackExpanded(m_selectedChannel) ? m_selectedMember : -1;
        m_rack->Update(kRackUpdateSelectRow,
                       static_cast<uint32_t>(m_selectedChannel) |
                           (member >= 0 ? static_cast<uint32_t>(member) << 16 : 0xFFFF0000u));
    }
    return 0;
}

void CPluginEditorWnd::BindEditModel()
{
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // A stack is never edited itself; its members are, once chosen.
    if (chosen != nullptr && chosen->IsStack())
        chosen = nullptr;
    std::unique_ptr<IEditInstrument> bound;
    if (chosen != nullptr)
        bound = std::make_unique<CEngineEditInstrument>(GetEngineClient(), chosen);
    // The model lets go of the old instrument before it is freed.
    m_editModel.SetInstrument(bound.get(), m_view != kViewEditPage);
    m_editInstrument = std::move(bound);
    m_boundInstrument = chosen;
}

std::vector<tEditableInstrument> CPluginEditorWnd::ListEditableInstruments() const
{
    std::vector<tEditableInstrument> listed;
    CVexaUserInterface* client = GetEngineClient();
    CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
    if (list == nullptr)
        return listed;
    const CLXInstrument* current = GetChosenInstrument();
    int number = 0;
    for (CLXInstrument* instrument = list->GetFirst(); instrument != nullptr; instrument = list->GetNext()) {
        tEditableInstrument item;
        item.instrument = instrument;
        item.number = ++number;
        item.name = instrument->GetName() != nullptr ? instrument->GetName() : "";
        item.stack = instrument->IsStack();
        item.port0Channels = instrument->GetChannelMask(0);
        item.current = instrument == current;
        listed.push_back(std::move(item));
    }
    return listed;
}

void CPluginEditorWnd::UpdateEditPage(int code, int argument)
{
    if (m_view == kViewEditPage && m_editPage != nullptr)
        m_editPage->BroadcastUpdate(code, argument);
}

LRESULT CPluginEditorWnd::OnEditSelectionChanged(WPARAM wParam, LPARAM lParam)
{
    // A region of another dimension layout became current: the dimension regions chosen
    // for the old one mean nothing in it.
    if (lParam != 0)
        m_editModel.ResetDimRegionSelection();
    UpdateEditPage(CPluginEditorEditPage::kUpdateSelection);
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(kKeyboardSelectionChanged);
    return 0;
}

LRESULT CPluginEditorWnd::OnDimensionChanged(WPARAM wParam, LPARAM lParam)
{
    UpdateEditPage(CPluginEditorEditPage::kUpdateDimension);
    return 0;
}

LRESULT CPluginEditorWnd::OnParamValueChanged(WPARAM wParam, LPARAM lParam)
{
    // The wave view's graph drags name themselves in wParam; the panels catch up with
    // them on idle.
    if (wParam == 0)
        UpdateEditPage(CPluginEditorEditPage::kUpdateParamValue, static_cast<int>(lParam));
    return 0;
}

LRESULT CPluginEditorWnd::OnLoopChanged(WPARAM wParam, LPARAM lParam)
{
    UpdateEditPage(CPluginEditorEditPage::kUpdateLoop);
    return 0;
}

LRESULT CPluginEditorWnd::OnEditModelChanged(WPARAM wParam, LPARAM lParam)
{
    if (m_editPage != nullptr)
        m_editPage->BroadcastUpdate(CPluginEditorEditPage::kUpdateModel, static_cast<int>(lParam));
    return 0;
}

void CPluginEditorWnd::SelectionChanged()
{
    if (m_hWnd != nullptr)
        SendMessage(UWM_EDIT_SELECTION_CHANGED, 0, 0);
}

void CPluginEditorWnd::ModelChanged(bool canUndo, bool canRedo)
{
    if (m_hWnd != nullptr)
        PostMessage(UWM_EDIT_MODEL_CHANGED, 0, (canUndo ? 1 : 0) | (canRedo ? 1 << 16 : 0));
}

void CPluginEditorWnd::BeginWait()
{
    m_cursorBeforeWait = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
}

void CPluginEditorWnd::EndWait()
{
    ::SetCursor(m_cursorBeforeWait);
    m_cursorBeforeWait = nullptr;
}

LRESULT CPluginEditorWnd::OnKeyboardRecolour(WPARAM wParam, LPARAM lParam)
{
    if (m_keyboard != nullptr)
        m_keyboard->OnEditorUpdate(GetCurrentMessage()->message == UWM_KEYBOARD_RECOLOUR
                                       ? kKeyboardTypeChanged
                                       : kKeyboardStackChanged);
    return 0;
}

LRESULT CPluginEditorWnd::OnInstrumentsChanged(WPARAM wParam, LPARAM lParam)
{
    m_modified = 1;
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateRelayout, 0);
    if (m_fxWnd != nullptr && m_view == kViewFx)
        m_fxWnd->Refresh(1);
    RefreshLoaderWnd();
    UpdateLevelMasks();
    return 0;
}

void CPluginEditorWnd::UpdateLevelMasks()
{
    if (m_rackLink == nullptr)
        return;
    const tLevelMasks masks = ComputeLevelMasks(*m_rackLink);
    m_statusMgr.SetLevelMasks(masks.outputs, masks.buses);
}

LRESULT CPluginEditorWnd::OnSetModified(WPARAM wParam, LPARAM lParam)
{
    m_modified = wParam != 0 ? 1 : 0;
    return 0;
}

LRESULT CPluginEditorWnd::OnShowRackMessage(WPARAM wParam, LPARAM lParam)
{
    if (wParam != 0)
        ShowRack();
    return 0;
}

LRESULT CPluginEditorWnd::OnKeyboardSizeChanged(WPARAM wParam, LPARAM lParam)
{
    FitHostFrames();
    return 0;
}

LRESULT CPluginEditorWnd::OnEngineNotify(WPARAM wParam, LPARAM lParam)
{
    switch (static_cast<int>(wParam)) {
    case kEngineMidi:
        if ((static_cast<uint32_t>(lParam) & 0xF0) == 0xC0 && !m_loadPending) {
            m_modified = 1;
            RefreshLoaderWnd();
        }
        break;
    case kEngineInstrumentLoaded:
    case kEngineUnloaded:
    case kEngineChannelChanged:
        m_modified = 1;
        // The rack shows what the channels hold now (it waits while a load runs).
        if (m_rack != nullptr)
            m_rack->Update(kRackUpdateRelayout, 0);
        if (!m_loadPending) {
            RefreshLoaderWnd();
            UpdateLevelMasks();
        }
        break;
    case kEngineModified:
        m_modified = 1;
        break;
    case kEngineHostReady:
        m_statusMgr.RefreshStaticTexts();
        m_showBuiltIns = static_cast<int>(
            ReadSettingDword(SettingId::ShowBuiltinInstruments, static_cast<DWORD>(m_showBuiltIns)));
        break;
    case kEngineLoadEnded:
        m_loadPending = false;
        m_statusMgr.EndLoading();
        // The rack shows what the load left on the channels, before a performance's UI
        // state (its expanded stacks and assignments) applies.
        if (m_rack != nullptr)
            m_rack->Update(kRackUpdateRelayout, 0);
        if (m_perfMgr) {
            m_perfMgr->FinishRestoringPerformance();
            // A performance file's UI state applies once its instruments are there.
            ApplyPerformanceUiState();
        }
        RefreshLoaderWnd();
        UpdateLevelMasks();
        m_modified = 1;
        break;
    case kEngineBeforeUnload:
        OnBeforeUnload(static_cast<uint32_t>(lParam));
        break;
    case kEngineLoadStarted:
        if (CVexaUserInterface* client = GetEngineClient())
            m_statusMgr.BeginLoading(client->GetLoader());
        break;
    default:
        break;
    }
    return 0;
}

void CPluginEditorWnd::OnBeforeUnload(uint32_t key)
{
    if (m_rack != nullptr)
        m_rack->Update(kRackUpdateBeforeUnload, key);
    if (m_selectedInstrument != nullptr) {
        CVexaUserInterface* client = GetEngineClient();
        CInstrumentList* list = client != nullptr ? client->GetInstrumentList() : nullptr;
        // The kept pointer is looked at only while the list still holds it.
        const bool listed = list != nullptr && (list->Contains(m_selectedInstrument) ||
                                                IsHeldBy(GetCurrentInstrument(), m_selectedInstrument));
        if (key == 0 || !listed ||
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_selectedInstrument->GetHandle())) == key) {
            m_selectedInstrument = nullptr;
            m_selectedMember = -1;
        }
    }
    // The edit page needs a file instrument, the effect editor an effect of the chosen
    // instrument on its channel.
    CLXInstrument* chosen = m_selectedInstrument != nullptr ? GetChosenInstrument() : nullptr;
    // The edit model lets go of an instrument that goes or is no longer the choice.
    if (m_boundInstrument != nullptr &&
        (key == 0 || chosen != m_boundInstrument ||
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(chosen->GetHandle())) == key)) {
        m_editModel.SetInstrument(nullptr);
        m_editInstrument.reset();
        m_boundInstrument = nullptr;
        UpdateEditPage(CPluginEditorEditPage::kUpdateInstrument);
        if (m_keyboard != nullptr)
            m_keyboard->OnEditorUpdate(kKeyboardInstrumentChanged);
    }
    const bool editable = chosen != nullptr && chosen->GetType() == kInstrTypeNormal;
    const bool hasEffect = chosen != nullptr && chosen->CountEffects(0, m_selectedChannel) != 0;
    if ((m_view == kViewEditPage && !editable) || (m_view == kViewEffectEditor && !hasEffect))
        ShowRack();
}

// ---- Loading a file onto a channel ----------------------------------------------------------

bool CPluginEditorWnd::LoadFileOntoChannel(const char* path, int channel, int index, bool stack,
                                           int selectChannel)
{
    if (!m_perfMgr || path == nullptr || channel < 0 || channel >= kChannels)
        return false;
    SetBusy(1);
    m_loadPending = true;
    if (CVexaUserInterface* client = GetEngineClient())
        m_statusMgr.BeginLoading(client->GetLoader());
    const bool started =
        m_perfMgr->OnRestorePerformance(path, 0, channel, false, stack ? 0 : -1, index, false);
    if (!started)
        m_loadPending = false;

    // While the load runs every handler of this window can run, and one of them may end
    // the editor: from here on only locals tell whether it still exists.
    CXSInstance* const context = m_context;
    CPluginEditorWnd* const self = this;
    const HWND hwnd = m_hWnd;
    CVexaUserInterface* const client = GetEngineClient();
    auto alive = [&] { return ::IsWindow(hwnd) && context->m_pEditorWnd == self; };
    // The load runs within the manager's call; its notifications (the end of the load
    // among them) wait in this thread's queue and are handled here.
    if (client != nullptr && alive())
        client->FlushNotifyQueue();
    MSG msg;
    while (alive() && self->m_loadPending && ::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
    if (!alive())
        return false;
    m_loadPending = false;
    if (m_statusMgr.IsLoading())
        m_statusMgr.EndLoading();
    ApplyPerformanceUiState();
    if (started && m_callback != nullptr)
        m_callback(m_context, kEditorSetInstanceName, const_cast<char*>(path), 0, 0);
    if (started && stack)
        SendMessage(UWM_SELECT_INSTRUMENT, 0, static_cast<LPARAM>((selectChannel & 15) | kSelectLastMember));
    SetBusy(0);
    return started;
}

void CPluginEditorWnd::ResetSliderAssignments()
{
    if (m_rack != nullptr)
        m_rack->ResetSliderAssignments();
}

bool CPluginEditorWnd::RunPerformanceOpenDialog(const char* startFolder, std::string* path, int* index)
{
    if (!m_perfMgr)
        return false;
    CWnd* main = AfxGetMainWnd();
    const int answer =
        m_perfMgr->DoModalDialogLoad(1, startFolder, nullptr, main != nullptr ? main->m_hWnd : m_hWnd);
    if (answer != IDOK || m_perfMgr->GetPathName() == nullptr || m_perfMgr->GetPathName()[0] == '\0')
        return false;
    *path = m_perfMgr->GetPathName();
    *index = m_perfMgr->GetInstrumentOffset();
    return true;
}

std::string CPluginEditorWnd::GetOutputName(int firstChannel)
{
    char name[kOutputNameLen + 1] = {};
    if (m_callback != nullptr && m_context != nullptr)
        m_callback(m_context, kEditorOutputName, name, firstChannel, 1);
    name[kOutputNameLen] = '\0';
    if (name[0] == '\0')
        std::snprintf(name, sizeof(name), "Out %d,%d", firstChannel + 1, firstChannel + 2);
    return name;
}

// ---- Sound-database browser -----------------------------------------------------------------

bool CPluginEditorWnd::IsChannelFreeForBrowser(int port, int channel)
{
    CVexaUserInterface* client = GetEngineClient();
    if (port != 0 || client == nullptr)
        return false;
    CMPort* first = client->GetPort(0);
    if (first == nullptr || !first->IsChannelFree(channel))
        return false;
    return !m_perfMgr || !m_perfMgr->IsChannelMarkedForDownload(0, channel);
}

LRESULT CPluginEditorWnd::AnswerBrowser(const tBrowserRequest& request)
{
    switch (request.kind) {
    case BrowserRequest::ChannelFree:
        return IsChannelFreeForBrowser(request.port, request.channel) ? 1 : 0;
    case BrowserRequest::SelectedChannel:
        return m_selectedChannel;
    case BrowserRequest::LoadFile:
        LoadFileOntoChannel(request.path, request.channel, request.index, request.stack, m_selectedChannel);
        return 0;
    case BrowserRequest::Refused:
    default:
        return 0;
    }
}

BOOL CPluginEditorWnd::OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
{
    // The record comes from any process: it is read into our own copy and checked first.
    const tBrowserRequest request = ParseBrowserRequest(data);
    return static_cast<BOOL>(AnswerBrowser(request));
}

// ---- Floating windows -----------------------------------------------------------------------

CRect CPluginEditorWnd::ChooseFloatingRect(const CRect& saved, const CRect& client, const CRect& fallback,
                                           int captionHeight)
{
    if (saved.IsRectEmpty())
        return fallback;
    const CRect band(saved.left, saved.top, saved.right, saved.top + captionHeight);
    RECT met;
    if (!::IntersectRect(&met, &band, &client) || RectWidth(met) < captionHeight ||
        RectHeight(met) < captionHeight)
        return fallback;
    return saved;
}

const CRect CPluginEditorWnd::kDefaultLoaderRect(355, 126, 745, 301);

const CRect CPluginEditorWnd::kDefaultPresetsRect(100, 100, 350, 450);

void CPluginEditorWnd::RaiseFloatingWnd(CWnd* wnd)
{
    if (wnd->IsWindowVisible())
        wnd->FlashWindowEx(FLASHW_CAPTION, 2, 100);
    else
        wnd->ShowWindow(SW_SHOW);
    wnd->SetFocus();
}

CRect CPluginEditorWnd::FloatingRect(const CRect& saved, int setting, const CRect& fallback)
{
    CRect wanted = saved;
    if (wanted.IsRectEmpty()) {
        // The registry's rectangle counts only when it is exactly one.
        RECT stored{};
        DWORD size = sizeof(stored);
        if (!ReadSetting(setting, &stored, &size) || size != sizeof(stored))
            stored = RECT{};
        wanted = stored;
    }
    CRect client(0, 0, 0, 0);
    GetClientRect(&client);
    return ChooseFloatingRect(wanted, client, fallback, ::GetSystemMetrics(SM_CYSMCAPTION));
}

void CPluginEditorWnd::ShowLoaderWnd()
{
    if (m_loaderWnd != nullptr) {
        RaiseFloatingWnd(m_loaderWnd);
        return;
    }
    if (m_rackLink == nullptr)
        return;
    const CRect rect = FloatingRect(m_loaderRect, SettingId::LoaderWndPos, kDefaultLoaderRect);
    if (m_loadedLink == nullptr)
        m_loadedLink = std::make_unique<CEditorLoadedLink>(this, m_rackLink.get());
    auto* wnd = new CLoaderWnd(m_loadedLink.get());
    if (!wnd->Create(rect, this, kLoaderWndId)) {
        delete wnd;
        return;
    }
    m_loaderWnd = wnd;
    m_loaderWnd->SetFocus();
}

CContentManager* CPluginEditorWnd::GetContentManager() const
{
    CVexaUserInterface* client = GetEngineClient();
    return client != nullptr ? client->GetContentManager() : nullptr;
}

void CPluginEditorWnd::ShowPresetsWnd()
{
    if (m_presetsWnd != nullptr) {
        RaiseFloatingWnd(m_presetsWnd);
        return;
    }
    CContentManager* content = GetContentManager();
    if (content == nullptr)
        return;
    const CRect rect = FloatingRect(m_presetsRect, SettingId::PresetWndPos, kDefaultPresetsRect);
    auto* wnd = new CPresetsWnd(content);
    if (!wnd->Create(rect, this, kPresetsWndId)) {
        delete wnd;
        return;
    }
    m_presetsWnd = wnd;
    m_presetsWnd->SetFocus();
}

void CPluginEditorWnd::RefreshLoaderWnd()
{
    if (m_loaderWnd != nullptr)
        m_loaderWnd->Refresh();
}

void CPluginEditorWnd::RememberFloatingRect(CWnd* wnd, CRect& saved)
{
    if (wnd == nullptr || wnd->m_hWnd == nullptr)
        return;
    CRect rect(0, 0, 0, 0);
    wnd->GetWindowRect(&rect);
    ScreenToClient(&rect);
    saved = rect;
}

LRESULT CPluginEditorWnd::OnPopupClosing(WPARAM wParam, LPARAM lParam)
{
    const auto closing = reinterpret_cast<HWND>(lParam);
    if (m_loaderWnd != nullptr && closing != nullptr && m_loaderWnd->m_hWnd == closing) {
        RememberFloatingRect(m_loaderWnd, m_loaderRect);
        m_loaderWnd = nullptr;
    }
    if (m_presetsWnd != nullptr && closing != nullptr && m_presetsWnd->m_hWnd == closing) {
        RememberFloatingRect(m_presetsWnd, m_presetsRect);
        m_presetsWnd = nullptr;
    }
    return 0;
}

void CPluginEditorWnd::ShowAboutWnd(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_aboutWnd);
        return;
    }
    if (m_aboutWnd != nullptr || m_hWnd == nullptr)
        return;
    CRect editor(0, 0, 0, 0);
    GetWindowRect(&editor);
    const int left = editor.left + (editor.Width() - kAboutWidth) / 2;
    const int top = editor.top + (editor.Height() - kAboutHeight) / 2;
    auto* wnd = new CAboutWnd(m_callback, m_context);
    if (!wnd->Create(CRect(left, top, left + kAboutWidth, top + kAboutHeight), this)) {
        delete wnd;
        return;
    }
    m_aboutWnd = wnd;
}

void CPluginEditorWnd::ShowMeterBridge(bool show)
{
    if (!show) {
        DestroyOwnedWindow(m_meterBridge);
        return;
    }
    if (m_meterBridge != nullptr || m_hWnd == nullptr)
        return;
    auto* wnd = new CMeterBridgeWnd(m_context);
    int width = 0;
    int height = 0;
    wnd->GetWindowSize(&width, &height);
    CRect editor(0, 0, 0, 0);
    GetWindowRect(&editor);
    const POINT at =
        ChooseMeterBridgePos(ReadMeterWndPos(), SIZE{width, height}, GetVirtualScreenRect(), editor);
    if (!wnd->Create(CRect(at.x, at.y, at.x + width, at.y + height), this)) {
        delete wnd;
        return;
    }
    m_meterBridge = wnd;
}

LRESULT CPluginEditorWnd::OnShowAbout(WPARAM wParam, LPARAM lParam)
{
    ShowAboutWnd(wParam != 0);
    return 0;
}

LRESULT CPluginEditorWnd::OnShowMeterBridge(WPARAM wParam, LPARAM lParam)
{
    ShowMeterBridge(wParam != 0);
    return 0;
}

// ---- Window messages ------------------------------------------------------------------------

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
    UnregisterOrbiskClient(m_hWnd);
    KillTimer(kIdleMarkTimer);
    KillTimer(kIdleRateTimer);
    // The status thread ends before the panes it refreshes go.
    m_statusMgr.StopThread();
    if (CVexaUserInterface* client = GetEngineClient())
        client->RemoveNotifyWindow(m_hWnd);
    // The open effect's editor lives in the host window: it is closed before that goes.
    if (m_openEffect != nullptr)
        m_openEffect->CloseEditor();
    // The loaded-instruments window and the preset organiser keep their places for the
    // next editor.
    struct tFloating
    {
        CWnd* wnd;
        CRect* saved;
        int setting;
    };
    const tFloating floating[] = {{m_loaderWnd, &m_loaderRect, SettingId::LoaderWndPos},
                                  {m_presetsWnd, &m_presetsRect, SettingId::PresetWndPos}};
    for (const tFloating& f : floating) {
        if (f.wnd != nullptr) {
            RememberFloatingRect(f.wnd, *f.saved);
            f.wnd->DestroyWindow(); // it deletes itself
        }
        if (!f.saved->IsRectEmpty())
            WriteSetting(f.setting, static_cast<const RECT*>(f.saved), sizeof(RECT));
    }
    m_loaderWnd = nullptr;
    m_presetsWnd = nullptr;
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
    ShowMeterBridge(false);
    ShowAboutWnd(false);
    m_created = false;
    // After the rack has revoked its drop target.
    if (m_oleInitialized)
        ::OleUninitialize();
    m_oleInitialized = false;
    CWnd::OnDestroy();
}

void CPluginEditorWnd::OnClose()
{
    // Default handling destroys the window; the entry layer then deletes this object.
    Default();
    DeleteEditorWindow(m_context);
}
