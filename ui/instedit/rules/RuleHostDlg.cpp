#include "ui/instedit/rules/RuleHostDlg.h"

#include "engine/services/rules/RXRule.h"
#include "engine/services/rules/RuleTypes.h"
#include "ui/instedit/rules/KeymapWnd.h"
#include "ui/instedit/rules/RuleEngineLink.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/StackruleWnd.h"
#include "utils/NoteNames.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The placement is the user's own preference: it is kept under the current user.
constexpr char kPlacementKey[] = "Software\\Korvel\\VexaStudio 4\\Rulix";
constexpr int kStackRuleHeight = 456;
constexpr int kKeyMapHeight = 300;

// `r` moved onto the work area of the monitor nearest it, and first made no larger than
// that area when `shrink` is set: a placement saved on a larger screen, or one that only
// touches this screen's edge, must not leave the dialog where the user cannot reach it.
// A window larger than the area (the editor's minimum size) keeps its top left corner on
// the area.
CRect KeepOnWorkArea(CRect r, bool shrink)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfo(::MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor))
        return r;
    const CRect work(monitor.rcWork);
    // Stored corners may lie as far apart as 32 bits allow.
    int64_t width = int64_t(r.right) - r.left;
    int64_t height = int64_t(r.bottom) - r.top;
    if (shrink) {
        width = std::min<int64_t>(width, work.Width());
        height = std::min<int64_t>(height, work.Height());
    }
    const int64_t left = std::max<int64_t>(work.left, std::min<int64_t>(r.left, work.right - width));
    const int64_t top = std::max<int64_t>(work.top, std::min<int64_t>(r.top, work.bottom - height));
    return {int(left), int(top), int(left + width), int(top + height)};
}

} // namespace

BEGIN_MESSAGE_MAP(CRuleHostDlg, CDialog)
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_MESSAGE(CRuleEngineLink::kNotifyMessage, OnEngineNotify)
END_MESSAGE_MAP()

CRuleHostDlg::CRuleHostDlg(const char* title, CLXInstrument* instrument, CMPort* port, int channel,
                           CWnd* parentStrip, int kind)
    : CDialog(IDD_RULE_HOST), m_title(title != nullptr ? title : ""), m_kind(kind),
      m_engine(std::make_unique<CRuleEngineLink>(instrument, port)), m_channel(std::clamp(channel, 0, 15))
{
    (void)parentStrip;
}

CRuleHostDlg::~CRuleHostDlg()
{
    if (m_editor != nullptr && m_editor->GetPanelWindow() != nullptr)
        m_editor->GetPanelWindow()->DestroyWindow();
}

uint32_t CRuleHostDlg::RuleCode() const
{
    return m_kind == kStackRule ? kRuleStack : kRuleKeyMap;
}

std::string CRuleHostDlg::PlacementValueName(uint32_t code)
{
    char name[64] = {};
    GetRuleTemplateName(code, name, nullptr);
    return std::string("RuleHost") + name;
}

std::unique_ptr<IRuleEditorPanel> CRuleHostDlg::CreateEditor(const tRuleEditorArgs& args)
{
    const tXS3WndStyle style = kBufferedWndStyle;
    const RECT start{0, 0, 10, 10};
    if (args.kind == kKeyMap) {
        auto panel = std::make_unique<CRXKeymapWnd>(&style, args.engine, args.rule, args.record, args.channel,
                                                    args.middleCOctave);
        // The panel is the root of its window tree: it has no owner.
        if (!panel->Create(&start, this, 0, nullptr, true))
            return nullptr;
        return panel;
    }
    auto panel = std::make_unique<CRXStackruleWnd>(&style, args.engine, args.rule, args.record, args.channel,
                                                   args.middleCOctave);
    if (!panel->Create(&start, this, 0, nullptr, true))
        return nullptr;
    return panel;
}

void CRuleHostDlg::ReadRule()
{
    const uint32_t code = RuleCode();
    m_rule = m_engine->MakeRule(m_kind == kStackRule);
    const uint32_t length = std::max(CRXRule::GetRuleDataLength(code), CRXRule::GetSentDataLength(code));
    m_data.assign(length, 0);
    // A target that cannot take the rule still gets a defined record to edit: the type's
    // default one.
    m_rule->MakeDefaultRuleData(m_data.data(), code, length);
    if (m_rule->SendRuleData(code, m_data.data(), false) == 0 && m_rule->AddRule(code) == 1)
        m_rule->SendRuleData(code, m_data.data(), false);
    m_saved = m_data;
}

BOOL CRuleHostDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_title.c_str());
    ReadRule();
    // The stack may go while the dialog is up: the engine tells before it unloads it.
    if (m_kind == kStackRule)
        m_watching = m_engine->WatchInstrument(m_hWnd);
    CRect placed;
    if (RestorePlacement())
        GetWindowRect(&placed);
    else
        placed = DefaultPlacement();

    const tRuleEditorArgs args{m_kind,       m_engine.get(), m_channel,
                               m_rule.get(), m_data.data(),  ReadMiddleCOctave()};
    m_editor = CreateEditor(args);
    int minimum[2] = {0, 0};
    if (m_editor != nullptr)
        m_editor->GetMinimumSize(minimum);
    CRect client;
    GetClientRect(&client);
    CRect window;
    GetWindowRect(&window);
    m_minTrackWidth = std::max(minimum[0], 0) + (window.Width() - client.Width());
    m_minTrackHeight = std::max(minimum[1], 0) + (window.Height() - client.Height());

    const int width = std::max(placed.Width(), m_minTrackWidth);
    const int height = std::max(placed.Height(), m_minTrackHeight);
    if (window.Width() < width || window.Height() < height) {
        // Enlarged to what the editor needs, the dialog still stands on the work area.
        const CRect fitted =
            KeepOnWorkArea({placed.left, placed.top, placed.left + width, placed.top + height}, false);
        SetWindowPos(nullptr, fitted.left, fitted.top, width, height, SWP_NOZORDER);
    }
    GetClientRect(&client);
    if (m_editor != nullptr && m_editor->GetPanelWindow() != nullptr)
        m_editor->GetPanelWindow()->MoveWindow(0, 0, client.Width(), client.Height());
    return TRUE;
}

CRect CRuleHostDlg::DefaultPlacement() const
{
    // 70 percent of the monitor's work area wide, centred across it, at the window's own
    // top, with the kind's height.
    CRect window;
    GetWindowRect(&window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfo(::MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &monitor);
    const CRect work(monitor.rcWork);
    const int width = work.Width() * 70 / 100;
    const int left = work.left + (work.Width() - width) / 2;
    return {left, window.top, left + width,
            window.top + (m_kind == kStackRule ? kStackRuleHeight : kKeyMapHeight)};
}

std::vector<std::pair<uint8_t, uint8_t>> CRuleHostDlg::DefaultZones() const
{
    std::vector<std::pair<uint8_t, uint8_t>> zones;
    const uint32_t count = std::min(m_engine->GetMemberCount(), RuleRecords::kMaxMembers);
    for (uint32_t m = 0; m < count; ++m) {
        std::array<uint8_t, 128> keys{};
        m_engine->GetMemberKeyMask(m, keys.data());
        zones.push_back(RuleRecords::DefaultZone(keys.data()));
    }
    return zones;
}

void CRuleHostDlg::Apply(std::vector<uint8_t>& record)
{
    if (m_rule == nullptr || record.empty())
        return;
    const uint32_t code = RuleCode();
    const bool atDefaults = m_kind == kStackRule
                                ? RuleRecords::IsStackRuleDefault(record.data(), DefaultZones())
                                : RuleRecords::IsKeyMapIdentity(record.data());
    if (!atDefaults) {
        m_rule->SendRuleData(code, record.data(), true);
        return;
    }
    m_rule->RemoveRule(code);
    if (m_kind == kStackRule && m_engine->HasInstrument())
        m_engine->RefreshStackInfo();
}

void CRuleHostDlg::OnOK()
{
    if (m_targetGone) {
        EndDialog(IDCANCEL);
        return;
    }
    if (m_editor != nullptr)
        m_editor->OnHostClosing();
    if (m_kind == kStackRule && m_engine->HasInstrument() && m_editor != nullptr) {
        if (const char* name = m_editor->GetStackName())
            m_engine->SetName(name);
    }
    Apply(m_data);
    EndDialog(IDOK);
}

void CRuleHostDlg::OnCancel()
{
    if (m_targetGone) {
        EndDialog(IDCANCEL);
        return;
    }
    if (m_editor != nullptr)
        m_editor->OnHostClosing();
    Apply(m_saved);
    EndDialog(IDCANCEL);
}

void CRuleHostDlg::OnDestroy()
{
    if (m_watching)
        m_engine->StopWatching(m_hWnd);
    m_watching = false;
    if (m_editor != nullptr && !m_targetGone)
        m_editor->OnHostClosing();
    SavePlacement();
    CDialog::OnDestroy();
}

LRESULT CRuleHostDlg::OnEngineNotify(WPARAM wParam, LPARAM lParam)
{
    if (!m_watching || m_targetGone || !m_engine->IsInstrumentGoing(wParam, lParam))
        return 0;
    // Sent before the unload: from here on nothing reads the stack. The editor panel
    // goes first (its timer reads the stack), then the dialog ends without applying or
    // putting back anything; the rule it edited goes with the stack.
    m_targetGone = true;
    m_engine->ForgetInstrument();
    if (m_editor != nullptr && m_editor->GetPanelWindow() != nullptr)
        m_editor->GetPanelWindow()->DestroyWindow();
    EndDialog(IDCANCEL);
    return 0;
}

void CRuleHostDlg::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    if (m_editor != nullptr && m_editor->GetPanelWindow() != nullptr)
        m_editor->GetPanelWindow()->MoveWindow(0, 0, cx, cy);
}

void CRuleHostDlg::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = m_minTrackWidth;
    info->ptMinTrackSize.y = m_minTrackHeight;
    CDialog::OnGetMinMaxInfo(info);
}

void CRuleHostDlg::SavePlacement()
{
    if (m_rule == nullptr)
        return;
    WINDOWPLACEMENT placement{};
    if (!GetWindowPlacement(&placement))
        return;
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, kPlacementKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExA(key, PlacementValueName(RuleCode()).c_str(), 0, REG_BINARY,
                     reinterpret_cast<const BYTE*>(&placement), sizeof(placement));
    ::RegCloseKey(key);
}

bool CRuleHostDlg::RestorePlacement()
{
    if (m_rule == nullptr)
        return false;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kPlacementKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    WINDOWPLACEMENT placement{};
    DWORD type = 0;
    DWORD size = sizeof(placement);
    const LONG read = ::RegQueryValueExA(key, PlacementValueName(RuleCode()).c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&placement), &size);
    ::RegCloseKey(key);
    // Stored bytes are outside input: the record must be whole and say so, and its
    // rectangle must lie on a monitor that is present now.
    const CRect normal(placement.rcNormalPosition);
    if (read != ERROR_SUCCESS || type != REG_BINARY || size != sizeof(placement) ||
        placement.length != sizeof(placement) || normal.IsRectEmpty() ||
        ::MonitorFromRect(&placement.rcNormalPosition, MONITOR_DEFAULTTONULL) == nullptr)
        return false;
    placement.flags = 0;
    placement.rcNormalPosition = KeepOnWorkArea(normal, true);
    if (placement.showCmd != SW_SHOWMAXIMIZED)
        placement.showCmd = SW_SHOWNORMAL;
    return SetWindowPlacement(&placement) != FALSE;
}
